#include "lib/build_settings.hpp"

#include "lib/build_config.hpp"

namespace fq {

BuildSettings BuildSettings::compiled_in() {
  return {build::kAccountServerUrl, build::kAccountServerKey, build::kSiteBaseUrl,
          build::kSupportEmail};
}

}  // namespace fq
