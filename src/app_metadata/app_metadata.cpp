/*
 * Joins the package's parsed version with the optional configured bundle version, sending an
 * explicit JSON null when there is none.
 */
#include "app_metadata/app_metadata.hpp"

namespace pennova::app_metadata {

shell::json get_app_metadata(const PackageInfo& package, const std::optional<std::string>& bundle_version) {
  shell::json answer = shell::json::object();
  answer["version"] = package.version_text();
  answer["buildNumber"] = bundle_version ? shell::json(*bundle_version) : shell::json(nullptr);
  return answer;
}

}  // namespace pennova::app_metadata
