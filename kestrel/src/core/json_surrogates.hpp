#pragma once
// Page JSON may hold escapes of lone UTF-16 surrogates ("\ud800"): a page's
// JSON.stringify writes them for strings that are not valid Unicode, and the
// JSON reader refuses them. They are read the way the web platform turns
// such a string into text: each lone surrogate becomes U+FFFD.

#include <string>

namespace kestrel {

// Rewrites every escape of a lone surrogate in `json` to "\ufffd", in place
// (both are six bytes). Escapes of a proper surrogate pair are kept.
void replace_lone_surrogate_escapes(std::string& json);

}  // namespace kestrel
