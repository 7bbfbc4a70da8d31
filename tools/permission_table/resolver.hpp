#pragma once
// Resolves a capability against the catalogue: its references (definitions
// and groups, groups naming other groups) expand into the command keys it
// allows and denies and the plugins' scope entries.

#include "kestrel/result.hpp"
#include "permission_table/model.hpp"

namespace permission_gen {

// Each definition counts once however often it is reached, in the order it
// is first reached. Refuses, with the reference and where it was found, an
// unknown reference or a cycle of groups, also in a group the capability
// never reaches; and a capability for no pages or for remote pages (the
// build has no URL-pattern validator, and an unchecked pattern in a grant
// for remote pages is exactly what must not slip through).
kestrel::Result<ResolvedTable> resolve(const Catalogue& catalogue, const Capability& capability);

}  // namespace permission_gen
