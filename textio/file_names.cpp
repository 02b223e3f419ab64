#include "textio/file_names.h"

#include <utility>

#include "host/files.h"

namespace vortalix {

Result<std::optional<std::string>> case_variant_of(const char* name, FileOperation opening,
                                                   CallSite site) {
  host::CaseVariants variants = host::find_case_variants(name);
  // A folder that may be searched but not listed lets the exact name be opened, just not looked
  // for in another case: that name's own outcome stands. Any other failure may hide the file
  // the run is after.
  if (variants.fault == host::HostFault::refused) return {};
  if (variants.fault != host::HostFault::none) {
    return file_failure(opening, variants.fault, site);
  }
  switch (variants.matches) {
    case host::CaseMatches::none:
      return {};
    case host::CaseMatches::one:
      // The exact name was just found missing: a look-up that meets it after all saw it appear
      // meanwhile, and gives no other name to use.
      if (variants.name == name) return {};
      return {std::move(variants.name)};
    case host::CaseMatches::several:
      break;
  }
  return Failure{error::file_not_found, site};
}

}  // namespace vortalix
