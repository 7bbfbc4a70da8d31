// The wire form of page calls on both routes.
#include <gtest/gtest.h>

#include "core/ipc_limits.hpp"
#include "core/ipc_protocol.hpp"
#include "core/page_json.hpp"

namespace kestrel {
namespace {

// The command travels percent-encoded as the path of the URI: "plugin%3Aopener%7Copen_url" stands
// for "plugin:opener|open_url".
SchemeRequest post(HeaderList headers, std::string body = "{}",
                   std::string uri = "ipc://localhost/plugin%3Aopener%7Copen_url") {
  return SchemeRequest{std::move(uri), "POST", std::move(headers), std::move(body)};
}

// A complete set that the parser accepts, from which the refusal cases remove or change one
// header. The lower-case "kestrel-reject-id" checks that names are matched without regard to case,
// and 4294967295 is the largest id that fits 32 bits.
HeaderList good_headers(std::string content_type = "application/json") {
  return {{"Origin", "kestrel://localhost"},
          {"Content-Type", std::move(content_type)},
          {"Kestrel-Resolve-Id", "12"},
          {"kestrel-reject-id", "4294967295"},
          {"Kestrel-Invoke-Key", "key"}};
}

// Compares names exactly, unlike the parser. A caller must spell a name as good_headers does,
// "kestrel-reject-id" included, or nothing is removed.
HeaderList without(HeaderList headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return h.first == name; });
  return headers;
}

HeaderList with(HeaderList headers, std::string name, std::string value) {
  // Removes the old value first, so the list never holds the header twice. This must come before
  // name is moved from on the next line.
  headers = without(std::move(headers), name);
  headers.emplace_back(std::move(name), std::move(value));
  return headers;
}

TEST(EndpointRequest, ParsesACall) {
  auto parsed = parse_endpoint_request(post(good_headers(), R"({"url":"https://x"})"));
  ASSERT_TRUE(std::holds_alternative<ParsedCall>(parsed));
  const auto& call = std::get<ParsedCall>(parsed);
  EXPECT_EQ(call.command, "plugin:opener|open_url");
  EXPECT_EQ(call.resolve_id, 12u);
  EXPECT_EQ(call.reject_id, 4294967295u);
  EXPECT_EQ(call.invoke_key, "key");
  // On this route the page's URL is the Origin header. No slash is added after the host, as
  // "kestrel" is not one of the special schemes of the URL standard.
  EXPECT_EQ(call.page_url.href(), "kestrel://localhost");
  EXPECT_EQ(std::get<nlohmann::json>(call.body), nlohmann::json({{"url", "https://x"}}));
}

TEST(EndpointRequest, BytesBodyAndContentTypeParameters) {
  // The length is given because the body starts with a zero byte, which would otherwise end the
  // string at once.
  auto bytes = parse_endpoint_request(post(good_headers("application/octet-stream"), std::string("\x00\xff", 2)));
  ASSERT_TRUE(std::holds_alternative<ParsedCall>(bytes));
  EXPECT_EQ(std::get<Bytes>(std::get<ParsedCall>(bytes).body), (Bytes{0, 255}));
  // The content type is compared without regard to case and without what follows the semicolon.
  auto json = parse_endpoint_request(post(good_headers("Application/JSON; charset=utf-8"), "[1]"));
  ASSERT_TRUE(std::holds_alternative<ParsedCall>(json));
}

// Each row breaks one thing in an otherwise good request, so the expected text shows which check
// refused it. An id must be plain digits that fit 32 bits: "-1" fails on its sign and "4294967296"
// is one too large. A page with an opaque origin sends "null", which is a header but no URL.
TEST(EndpointRequest, TransportRefusals) {
  struct Case {
    const char* name;
    SchemeRequest request;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"get", SchemeRequest{"ipc://localhost/greet", "GET", good_headers(), ""}, 405,
       "only POST and OPTIONS are allowed"},
      {"no origin", post(without(good_headers(), "Origin")), 400, "missing Origin header"},
      {"opaque origin", post(with(good_headers(), "Origin", "null")), 400, "Origin header is not a valid URL"},
      {"no resolve id", post(without(good_headers(), "Kestrel-Resolve-Id")), 400, "missing Kestrel-Resolve-Id header"},
      {"bad reject id", post(with(good_headers(), "kestrel-reject-id", "-1")), 400,
       "Kestrel-Reject-Id header value must be a numeric string"},
      {"id too large", post(with(good_headers(), "Kestrel-Resolve-Id", "4294967296")), 400,
       "Kestrel-Resolve-Id header value must be a numeric string"},
      {"no key", post(without(good_headers(), "Kestrel-Invoke-Key")), 400, "missing Kestrel-Invoke-Key header"},
      {"text body", post(good_headers("text/plain")), 400, "unknown content type"},
      {"no content type", post(without(good_headers(), "Content-Type")), 400, "unknown content type"},
      {"bad json", post(good_headers(), "{"), 400, "request body is not valid JSON"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_endpoint_request(c.request);
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(parsed)) << c.name;
    const auto& r = std::get<SchemeResponse>(parsed);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.text) << c.name;
    EXPECT_EQ(find_header(r.headers, "Content-Type"), "text/plain") << c.name;
    // A transport refusal has no status header, whereas endpoint_reply sets one for success and
    // for error. The caller can thus tell a call that never reached a command from a command that
    // failed.
    EXPECT_FALSE(find_header(r.headers, kStatusHeader)) << c.name;
  }
}

TEST(EndpointRequest, PreflightIsAnswered) {
  // A browser's preflight carries neither the ids nor the invoke key, so it must be answered
  // before those headers are checked.
  auto parsed = parse_endpoint_request(SchemeRequest{"ipc://localhost/greet", "OPTIONS", {{"Origin", "https://a.example"}}, ""});
  ASSERT_TRUE(std::holds_alternative<SchemeResponse>(parsed));
  const auto& r = std::get<SchemeResponse>(parsed);
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(find_header(r.headers, "Access-Control-Allow-Origin"), "https://a.example");
}

// The allowed origin is the caller's own and not "*". Kestrel-Status also has to be listed as
// exposed, since a page's script cannot read a custom header of a cross-origin response otherwise.
TEST(EndpointReply, HeadersLetOnlyTheCallerReadIt) {
  const auto ok = endpoint_reply(Reply{true, Reply::Kind::json, R"("hi")"}, "https://a.example");
  EXPECT_EQ(find_header(ok.headers, "Kestrel-Status"), "ok");
  EXPECT_EQ(find_header(ok.headers, "Content-Type"), "application/json");
  EXPECT_EQ(find_header(ok.headers, "Access-Control-Allow-Origin"), "https://a.example");
  EXPECT_EQ(find_header(ok.headers, "Access-Control-Expose-Headers"), "Kestrel-Status");
  const auto err = endpoint_reply(Reply{false, Reply::Kind::json, R"("no")"}, "x");
  EXPECT_EQ(find_header(err.headers, "Kestrel-Status"), "error");
  const auto bytes = endpoint_reply(Reply{true, Reply::Kind::bytes, "ab"}, "x");
  EXPECT_EQ(find_header(bytes.headers, "Content-Type"), "application/octet-stream");
}

// The call a message parses to, or a test failure.
const ParsedCall* as_call(const Result<std::variant<ParsedCall, MessageRefusal>>& parsed) {
  // Uses EXPECT and returns null because the fatal ASSERT macros work only in functions that
  // return void. Callers assert on the pointer themselves.
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().message);
  if (!parsed.ok()) return nullptr;
  // Points into parsed, so a caller that keeps the pointer must hold the result in a variable for
  // as long.
  const auto* call = std::get_if<ParsedCall>(&*parsed);
  // The streamed text is evaluated only when the check fails. On success the variant holds no
  // refusal and std::get would throw.
  EXPECT_NE(call, nullptr) << "refused: " << std::get<MessageRefusal>(*parsed).text;
  return call;
}

// The page's URL is taken from the sender given with the message, as the JSON has no field for it.
// The headers that the endpoint route reads from the request come from options.headers here.
TEST(Message, ParsesACallWithTheSendersUrl) {
  const PageMessage m{"kestrel://localhost/index.html",
                      R"({"command":"greet","resolveId":1,"rejectId":2,"invokeKey":"k",)"
                      R"("args":{"name":"x"},"options":{"headers":{"X-A":"1"},"endpointBlocked":true}})"};
  auto parsed = parse_message(m);
  const ParsedCall* call = as_call(parsed);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->command, "greet");
  EXPECT_EQ(call->resolve_id, 1u);
  EXPECT_EQ(call->reject_id, 2u);
  EXPECT_EQ(call->invoke_key, "k");
  EXPECT_EQ(call->page_url.href(), "kestrel://localhost/index.html");
  EXPECT_EQ(std::get<nlohmann::json>(call->body), nlohmann::json({{"name", "x"}}));
  EXPECT_EQ(find_header(call->headers, "x-a"), "1");
}

// JSON has no byte type, so the bytes arrive as an array of numbers. The content type in the
// options is what turns that array into Bytes instead of leaving it as JSON.
TEST(Message, BytesTravelAsNumbersWithTheirContentType) {
  const PageMessage m{"kestrel://localhost/",
                      R"({"command":"greet","resolveId":1,"rejectId":2,"invokeKey":"k","args":[0,7,255],)"
                      R"("options":{"headers":{"Content-Type":"application/octet-stream"}}})"};
  auto parsed = parse_message(m);
  const ParsedCall* call = as_call(parsed);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(std::get<Bytes>(call->body), (Bytes{0, 7, 255}));
}

// With no usable reject id there is no callback to run, so the result is an error and not a
// refusal. An id of the wrong range counts as none: -2 is negative and 4294967296 is one above the
// 32-bit maximum.
TEST(Message, WithoutARejectIdNobodyIsAnswered) {
  for (const char* body : {"", "[]", R"({"command":"greet"})",
                           R"({"command":"greet","resolveId":1,"rejectId":-2,"invokeKey":"k"})",
                           R"({"command":"greet","resolveId":1,"rejectId":4294967296,"invokeKey":"k"})"}) {
    EXPECT_FALSE(parse_message(PageMessage{"kestrel://localhost/", body}).ok()) << body;
  }
}

// A message that names its reject callback is always answered, with the text
// the endpoint route gives the same fault where it has one.
TEST(Message, FaultyCallsAreRefusedThroughTheirRejectCallback) {
  struct Case {
    const char* url;
    const char* body;
    const char* text;
  };
  // All rows name reject callback 2. Missing fields are listed together in a fixed order with
  // spaces between, and a field of the wrong type counts as missing, such as a command of 7 or a
  // null key. 256 is the first number that does not fit a byte.
  const Case cases[] = {
      {"kestrel://localhost/", R"({"command":"greet","resolveId":-1,"rejectId":2,"invokeKey":"k"})",
       "message lacks the fields of a call: resolveId"},
      {"kestrel://localhost/", R"({"resolveId":1,"rejectId":2,"invokeKey":"k"})",
       "message lacks the fields of a call: command"},
      {"kestrel://localhost/", R"({"command":7,"rejectId":2,"invokeKey":null})",
       "message lacks the fields of a call: command resolveId invokeKey"},
      {"not a url", R"({"command":"greet","resolveId":1,"rejectId":2,"invokeKey":"k"})",
       "message from a page without a valid URL"},
      {"kestrel://localhost/",
       R"({"command":"greet","resolveId":1,"rejectId":2,"invokeKey":"k","args":[256],)"
       R"("options":{"headers":{"Content-Type":"application/octet-stream"}}})",
       "bytes payload holds a non-byte"},
      {"kestrel://localhost/",
       R"({"command":"greet","resolveId":1,"rejectId":2,"invokeKey":"k","args":{},)"
       R"("options":{"headers":{"Content-Type":"application/octet-stream"}}})",
       "bytes payload is not an array"},
      {"kestrel://localhost/",
       R"({"command":"greet","resolveId":1,"rejectId":2,"invokeKey":"k","args":{},)"
       R"("options":{"headers":{"Content-Type":"text/html"}}})",
       "unknown content type"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_message(PageMessage{c.url, c.body});
    ASSERT_TRUE(parsed.ok()) << c.body;
    const auto* refusal = std::get_if<MessageRefusal>(&*parsed);
    ASSERT_NE(refusal, nullptr) << c.body;
    EXPECT_EQ(refusal->reject_id, 2u);
    EXPECT_EQ(refusal->text, c.text);
  }
  // The same unknown content type on the endpoint route.
  auto endpoint = parse_endpoint_request(post(good_headers("text/html")));
  ASSERT_TRUE(std::holds_alternative<SchemeResponse>(endpoint));
  EXPECT_EQ(std::get<SchemeResponse>(endpoint).body, "unknown content type");
}

// Lone surrogates, as a page's JSON.stringify escapes them, read as U+FFFD
// on both routes; pairs and escaped backslashes stay as they are.
TEST(Message, LoneSurrogateEscapesReadAsReplacementCharacters) {
  struct Case {
    const char* name_json;  // the argument as JSON text
    const char* name;       // what native code reads, UTF-8
  };
  const Case cases[] = {
      {R"("a\ud800b")", "a\xEF\xBF\xBD" "b"},
      {R"("\uDFFF")", "\xEF\xBF\xBD"},
      {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\\ud800")", "\\ud800"},
      {R"("\\\ud800")", "\\\xEF\xBF\xBD"},
      {R"("x\ud800")", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // The same JSON text goes through both routes, as the arguments of a message and as the whole
    // body of a request.
    const std::string args = std::string(R"({"name":)") + c.name_json + "}";
    auto message = parse_message(PageMessage{
        "kestrel://localhost/",
        R"({"command":"greet","resolveId":1,"rejectId":2,"invokeKey":"k","args":)" + args + "}"});
    const ParsedCall* call = as_call(message);
    ASSERT_NE(call, nullptr) << c.name_json;
    EXPECT_EQ(std::get<nlohmann::json>(call->body).at("name"), c.name) << c.name_json;

    auto endpoint = parse_endpoint_request(post(good_headers(), args));
    ASSERT_TRUE(std::holds_alternative<ParsedCall>(endpoint)) << c.name_json;
    EXPECT_EQ(std::get<nlohmann::json>(std::get<ParsedCall>(endpoint).body).at("name"), c.name) << c.name_json;
  }
}

// Depth 2 gives "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Over a limit, a call is refused with a text saying which, on both routes;
// a message is still answered when its reject callback comes early, where
// the page's transport writes it.
TEST(Limits, CallsOverALimitAreRefusedWithTheLimit) {
  // Ends just before the value of "args", with the reject id already written, so the id can be
  // found before the part that breaks a limit.
  const std::string call_head = R"({"command":"greet","resolveId":1,"rejectId":2,"invokeKey":"k","args":)";
  struct Case {
    const char* name;
    std::string body;  // the message's text
    std::string text;  // its refusal
  };
  // The object around the arguments counts as a level, so arguments nested to the limit put the
  // message one level over it. At 100,000 levels, a parser that recursed without a bound could
  // exhaust the stack. In the last row the string alone fills the size limit, and the text around
  // it goes over.
  const Case cases[] = {
      {"too deep", call_head + nested(kMaxJsonDepth) + "}", "message is JSON nested deeper than 128 levels"},
      {"far too deep", call_head + nested(100'000) + "}", "message is JSON nested deeper than 128 levels"},
      {"too large", call_head + '"' + std::string(kMaxJsonTextBytes, 'x') + "\"}", message_too_large_text()},
  };
  for (const auto& c : cases) {
    auto parsed = parse_message(PageMessage{"kestrel://localhost/", c.body});
    ASSERT_TRUE(parsed.ok()) << c.name;
    const auto* refusal = std::get_if<MessageRefusal>(&*parsed);
    ASSERT_NE(refusal, nullptr) << c.name;
    EXPECT_EQ(refusal->reject_id, 2u) << c.name;
    EXPECT_EQ(refusal->text, c.text) << c.name;
  }
  // Just within the depth limit: the whole message is one level more.
  EXPECT_NE(as_call(parse_message(PageMessage{"kestrel://localhost/", call_head + nested(kMaxJsonDepth - 1) + "}"})),
            nullptr);
  // Nobody to answer when the reject callback comes after the deep part.
  EXPECT_FALSE(parse_message(PageMessage{"kestrel://localhost/", R"({"args":)" + nested(100'000) +
                                                                   R"(,"rejectId":2})"})
                   .ok());

  // The body of a request has no object around it, so it takes one level more than the limit to be
  // refused; a body exactly at the limit is accepted at the end of this test.
  auto too_deep = parse_endpoint_request(post(good_headers(), nested(kMaxJsonDepth + 1)));
  ASSERT_TRUE(std::holds_alternative<SchemeResponse>(too_deep));
  EXPECT_EQ(std::get<SchemeResponse>(too_deep).status, 400);
  EXPECT_EQ(std::get<SchemeResponse>(too_deep).body, "request body is JSON nested deeper than 128 levels");

  // A body longer than the limit its content type has (the reader says so
  // without handing over any of it).
  for (const std::size_t limit : {kMaxJsonTextBytes, kMaxRawBodyBytes}) {
    // Records the limit the parser passes to the reader, which shows that the content type was
    // looked at before the body was asked for.
    std::size_t asked = 0;
    const std::string type = limit == kMaxJsonTextBytes ? "application/json" : "application/octet-stream";
    auto parsed = parse_endpoint_request(SchemeRequest{
        "ipc://localhost/greet", "POST", good_headers(type), RequestBody([&asked](std::size_t at_most) {
          asked = at_most;
          return std::optional<std::string>();
        })});
    EXPECT_EQ(asked, limit);
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(parsed)) << type;
    EXPECT_EQ(std::get<SchemeResponse>(parsed).status, 400);
    EXPECT_EQ(std::get<SchemeResponse>(parsed).body, body_too_large_text(limit));
  }
  // The limit is inclusive: eleven bytes against ten give no value, while ten bytes come back
  // whole.
  EXPECT_FALSE(RequestBody(std::string(11, 'x')).read(10)) << "a body in memory keeps the limit too";
  EXPECT_EQ(RequestBody(std::string(10, 'x')).read(10), std::string(10, 'x'));
  auto at_limit = parse_endpoint_request(post(good_headers(), nested(kMaxJsonDepth)));
  EXPECT_TRUE(std::holds_alternative<ParsedCall>(at_limit));
}

// The head of a request decides everything the access check needs; the
// body is read only by read_endpoint_body, and only up to its limit.
TEST(EndpointRequest, TheHeadIsReadWithoutTheBody) {
  // Set only inside the reader, so it shows the moment the body is first asked for.
  bool read = false;
  std::size_t asked = 0;
  SchemeRequest request{"ipc://localhost/greet", "POST", good_headers(),
                        RequestBody([&](std::size_t limit) -> std::optional<std::string> {
                          read = true;
                          asked = limit;
                          return "{}";
                        })};
  // The head must be parsed first, because read_endpoint_body needs its headers to choose between
  // the JSON limit and the one for raw bytes. A caller can refuse the request between the two
  // steps without taking in any of the body.
  auto head = parse_endpoint_head(request);
  ASSERT_TRUE(std::holds_alternative<ParsedCall>(head));
  EXPECT_EQ(std::get<ParsedCall>(head).command, "greet");
  EXPECT_FALSE(read);
  auto body = read_endpoint_body(request.body, std::get<ParsedCall>(head).headers);
  EXPECT_TRUE(read);
  EXPECT_EQ(asked, kMaxJsonTextBytes);
  ASSERT_TRUE(std::holds_alternative<InvokeBody>(body));
}

TEST(EventDelivery, OneTextNamesEveryListenerAndHoldsThePayloadOnce) {
  const EventListenerIds listeners[] = {{7, 1}, {4294967295u, 2}};
  // The first line is "e" and the id pairs, "7:1" and "4294967295:2", joined by a comma. The JSON
  // after the line break appears once however many listeners there are. The payload is inserted as
  // text, and "__proto__" stays an ordinary key if the page reads it with JSON.parse, whereas in a
  // script's object literal it would set the prototype.
  EXPECT_EQ(event_delivery_text(listeners, "saved", R"({"__proto__":{"x":1}})"),
            "e7:1,4294967295:2\n" R"({"event":"saved","id":0,"payload":{"__proto__":{"x":1}}})");
}

// A reply has two forms. The script calls runCallback with the id and a value, and the text puts a
// letter and the id on the first line and the value below it.
TEST(MessageReply, RunsTheChosenCallback) {
  EXPECT_EQ(message_reply_script(Reply{true, Reply::Kind::json, R"("hi")"}, 7),
            R"(__KESTREL_BRIDGE__.runCallback(7, "hi");)");
  // In a script the bytes become a real ArrayBuffer, built from their values as unsigned numbers,
  // so "\xff" is 255 and not -1.
  EXPECT_EQ(message_reply_script(Reply{true, Reply::Kind::bytes, std::string("\x01\xff", 2)}, 9),
            "__KESTREL_BRIDGE__.runCallback(9, new Uint8Array([1,255]).buffer);");
  // The line break inside the JSON string stays escaped, so the only real one is the break that
  // ends the first line.
  EXPECT_EQ(message_reply_text(Reply{false, Reply::Kind::json, R"("a\nb")"}, 7), "j7\n\"a\\nb\"");
  EXPECT_EQ(message_reply_text(Reply{true, Reply::Kind::bytes, std::string("\x00\xff", 2)}, 4294967295u),
            "b4294967295\n[0,255]");
  // Empty bytes still give "[]", so what follows the first line remains a valid JSON array.
  EXPECT_EQ(message_reply_text(Reply{true, Reply::Kind::bytes, ""}, 1), "b1\n[]");
}

}  // namespace
}  // namespace kestrel
