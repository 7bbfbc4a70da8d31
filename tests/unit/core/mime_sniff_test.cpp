/*
 * Checks how a content type is chosen from the leading bytes of a body and from its path, and how
 * a path alone maps to a type. The first table pairs many bodies with an extension that points
 * elsewhere, so the expected value shows which of the two decided. The second table pins the
 * extension lookup by itself, including text/html as its answer for an extension it does not list.
 * Both loops use non-fatal checks, so one failing row does not hide the rows after it.
 */
#include "core/mime_sniff.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::string body;
  std::string path;
  std::string expected;
};

TEST(MimeSniff, ChoosesContentTypeFromSignatureThenExtension) {
  using namespace std::string_literals;
  // Bodies with a zero byte need the `s` suffix, because a string built from a plain literal ends
  // at the first zero. Some literals are split, as in "\x18" "ftyp", because a hex escape swallows
  // each hex digit that follows it, and `f` is one.
  const std::vector<Case> cases = {
      // HTML patterns: after white space, any case, then a space or ">".
      {"<!doctype html><p>", "index.html", "text/html"},
      {"<!DOCTYPE html>", "main.js", "text/html"},
      {" \t\r\n\f<HtMl lang=en>", "x.css", "text/html"},
      {"<p>hi</p>", "x.css", "text/html"},
      {"<a href=x>", "x.json", "text/html"},
      {"<!-- note -->", "x.js", "text/html"},
      {"<pre>", "x.css", "text/css"},
      {"<abbr>", "x.js", "text/javascript"},
      {"<br/>", "x.txt", "text/plain"},
      {"<!--x-->", "x.js", "text/javascript"},
      {"<html", "x.js", "text/javascript"},
      {"\v<html>", "x.js", "text/javascript"},
      // .svg skips the signature check.
      {"<!doctype html>", "missing.svg", "image/svg+xml"},
      {"\x89PNG\r\n\x1A\n", "logo.svg", "image/svg+xml"},
      // Other signatures win over the extension.
      {"\x89PNG\r\n\x1A\n....", "x.html", "image/png"},
      {"\xFF\xD8\xFF\xE0", "x.js", "image/jpeg"},
      {"GIF89a", "x.css", "image/gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "x", "image/webp"},
      {"RIFF\x10\0\0\0WAVEfmt "s, "x", "audio/x-wav"},
      {"RIFF\x10\0\0\0XXXX"s, "a.css", "text/css"},
      {"\0\0\0\x18" "ftypisom"s, "x.css", "video/mp4"},
      {"\0\0\0\x18" "ftypavif"s, "x.css", "image/avif"},
      {"ID3\x03", "x", "audio/mpeg"},
      {"OggS\0"s, "x", "audio/ogg"},
      {"\x1A\x45\xDF\xA3\x01\x42\x82\x84webm", "x", "video/webm"},
      {"\x1A\x45\xDF\xA3\x01\x42\x82\x88matroska", "x", "video/x-matroska"},
      {"PK\x03\x04", "x.css", "application/zip"},
      {"\x1F\x8B\x08", "x.js", "application/gzip"},
      {"wOF2", "x", "font/woff2"},
      {"\0\1\0\0\0"s, "x", "font/ttf"},
      {"%PDF-1.7", "x.txt", "application/pdf"},
      {"\x7F" "ELF\x02", "x", "application/x-executable"},
      {"MZ\x90\0"s, "x.bin", "application/vnd.microsoft.portable-executable"},
      {"\0asm\1\0\0\0"s, "x.js", "application/wasm"},
      {"<?xml version=\"1.0\"?><a/>", "x.json", "text/xml"},
      {"#!/bin/sh\n", "x.js", "text/x-shellscript"},
      // A plain-text signature defers to the extension.
      {"\xEF\xBB\xBF" "body {}", "styles.css", "text/css"},
      {"\xEF\xBB\xBF" "<html>", "page", "text/html"},
      // Nothing recognised: the extension table.
      {"const x = 1;", "main.js", "text/javascript"},
      {"", "styles.css", "text/css"},
      {"{}", "a.json", "application/json"},
  };
  for (const Case& c : cases) {
    // PrintToString escapes the control and binary bytes, so a failing body stays readable in the
    // log.
    EXPECT_EQ(kestrel::content_type_for(c.body, c.path), c.expected)
        << "path " << c.path << ", body " << ::testing::PrintToString(c.body);
  }
}

TEST(MimeSniff, MapsExtensionsExactly) {
  // The expected values fit a case-sensitive match on the text after the last dot, or on the whole
  // path when it has no dot. So "js" maps like "a.js", "a.JS" is unknown, and "dir.css/file" looks
  // up "css/file" and falls back to text/html.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.bin", "application/octet-stream"},
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"favicon.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"assets/x.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"a.JS", "text/html"},
      {"a.png", "text/html"},
      {"js", "text/javascript"},
      {"dir.css/file", "text/html"},
      {"a.tar.css", "text/css"},
      {"a.", "text/html"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(kestrel::mime_for_extension(path), expected) << path;
  }
}

}  // namespace
