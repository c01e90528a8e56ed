#pragma once
// Process start: builds the context, checks it belongs to this build,
// registers plug-ins, shared state, the command table and the start-up hook,
// then runs the chosen host until the program ends.
#include <functional>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "lib/build_settings.hpp"
#include "platform/serve_host.hpp"

namespace fq {

enum class HostKind { Window, Serve };

using ContextFactory = std::function<AppContext()>;

// The message for a context of another build, or nullopt when it is ours.
std::optional<std::string> identifier_mismatch(const std::string& identifier);

// Steps 3 to 9 of the start: the application with everything registered.
std::unique_ptr<App> build_app(const AppContext& context, const BuildSettings& settings);

// The whole start. Fatal start-up failures exit with status 101.
int run(HostKind kind, ServeOptions serve, const ContextFactory& make_context, char** argv,
        const BuildSettings& settings = BuildSettings::compiled_in());

}  // namespace fq
