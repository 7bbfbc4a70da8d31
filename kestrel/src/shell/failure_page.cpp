/*
 * Renders the page shown in place of content that crashed or could not be loaded. The report picks
 * a set of words, the report's state adds a note, and fill puts both into the template from
 * pages::failure. Escaping happens before filling, because fill inserts values exactly as they
 * are.
 */
#include "shell/failure_page.hpp"

#include "kestrel_pages/pages.hpp"

namespace kestrel {

namespace {

// Views only, so every text put here must be a literal or live as long.
struct Words {
  std::string_view kind;  // for the page's markup and tests
  std::string_view heading;
  std::string_view explanation;
};

// An absent load kind means the page crashed. Its explanation stays empty here because
// render_failure_page writes one with the crash count and the app's name.
Words words_for(const std::optional<LoadFailureKind>& load) {
  if (!load) {
    return {"crashed", "The page stopped working", ""};
  }
  switch (*load) {
    case LoadFailureKind::host_not_found:
      return {"host-not-found", "Can\u2019t find the server",
              "The address could not be found. Check that this computer is connected to the internet."};
    case LoadFailureKind::connection_refused:
      return {"connection-refused", "Can\u2019t connect to the server",
              "The server did not accept the connection. It may be down or restarting."};
    case LoadFailureKind::timed_out:
      return {"timed-out", "The server is not answering",
              "The server took too long to answer. It may be busy, or out of reach from this network."};
    case LoadFailureKind::network_unreachable:
      return {"network-unreachable", "No network connection",
              "This computer cannot reach the network. Check its network cable or Wi-Fi."};
    case LoadFailureKind::insecure:
      return {"insecure", "The connection is not secure",
              "The server\u2019s identity could not be verified, so the page was not loaded, to keep what you "
              "send and see private."};
    // Shares the general text after the switch, which also serves a value that matches no case.
    // With no default label, compilers can warn when a new kind is added without words.
    case LoadFailureKind::other:
      break;
  }
  return {"other", "The page could not be loaded", "Something went wrong while loading the page."};
}

// Works in a single pass, so the ampersand of an entity just written is not escaped again. Both
// kinds of quote are covered because the address also ends up inside an attribute. Bytes of
// multi-byte UTF-8 characters pass through unchanged.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Fills each {{name}} of the template once, from left to right; filled
// text is never searched again, so a value cannot plant a placeholder.
std::string fill(std::string_view page, const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  std::size_t pos = 0;
  while (pos < page.size()) {
    const auto open = page.find("{{", pos);
    if (open == std::string_view::npos) break;
    const auto close = page.find("}}", open + 2);
    // An opening mark without its closing one is no placeholder: the loop ends and the rest of the
    // page is copied as it stands.
    if (close == std::string_view::npos) break;
    out.append(page.substr(pos, open - pos));
    const std::string_view name = page.substr(open + 2, close - open - 2);
    // A name without a value leaves nothing in its place. In "a{{kind}}b", open is 1 and close is
    // 7, so the name is the 4 characters from 3 and the search goes on at 9.
    for (const auto& [key, value] : values) {
      if (key == name) out += value;
    }
    pos = close + 2;
  }
  out.append(page.substr(pos));
  return out;
}

}  // namespace

std::string render_failure_page(const FailureReport& report, std::string_view app_name, bool retry_link) {
  const Words words = words_for(report.load);
  std::string explanation(words.explanation);
  std::string note;
  // The order decides: a crash ignores `retrying`, and an insecure load that is being retried gets
  // the retry note. Any other failure leaves the note empty.
  if (!report.load) {
    explanation = "Its process ended " + std::to_string(report.crash_count) + " times within a minute, so " +
                  std::string(app_name) + " stopped reloading it.";
  } else if (report.retrying) {
    note = std::string(app_name) + " keeps trying by itself, and at once when the network comes back.";
  } else if (*report.load == LoadFailureKind::insecure) {
    note = std::string(app_name) + " does not try again by itself.";
  }
  // This value is a piece of markup, so only the address within it is escaped; escaping the whole
  // would break the attribute. Without a retry link there is no href, so the element leads
  // nowhere.
  const std::string target =
      retry_link ? "href=\"" + escaped(report.address) + "\"" : std::string("aria-disabled=\"true\"");
  // Any new value that holds text from the report or the app must go through `escaped` here. The
  // kind can skip it, being one of the fixed words from words_for.
  return fill(pages::failure, {
                                  {"title", escaped(words.heading)},
                                  {"kind", std::string(words.kind)},
                                  {"heading", escaped(words.heading)},
                                  {"explanation", escaped(explanation)},
                                  {"address", escaped(report.address)},
                                  {"retry_target", target},
                                  {"note", escaped(note)},
                                  {"detail", escaped(report.detail)},
                              });
}

std::string_view failure_style() { return pages::failure_style; }

}  // namespace kestrel
