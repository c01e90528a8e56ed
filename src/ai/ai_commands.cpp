/*
 * Defines the AI commands the page calls and registers them in one table together with the key
 * commands. Each command reads its arguments and makes a single provider call. Chart reads go
 * through `ask_about_charts` with the screenshots; the others go through `ask_text` with one text
 * part, a system prompt and a JSON schema. The reply is then passed to a checker for that command,
 * and only a checked value is turned into JSON. Any failure along the way becomes `fail` with its
 * text.
 */
#include "ai/ai_commands.hpp"

#include <chrono>

#include "ai/api_keys.hpp"
#include "ai/chart_read.hpp"
#include "ai/chart_request.hpp"
#include "ai/connection_checks.hpp"
#include "ai/deep_read.hpp"
#include "ai/prompts.hpp"
#include "ai/worded_replies.hpp"
#include "platform/services.hpp"

namespace fq {

namespace {

using namespace fq::ai;

// Turns a checked reply into ok JSON with the type's `to_ordered_json`, or into fail with its
// error text.
template <class T> CommandResult answer(const std::expected<T, std::string>& result) {
  if (!result) return fail(result.error());
  return ok(to_ordered_json(*result));
}

std::expected<std::string, std::string> ask_text(Services& services, const ProviderConfig& config, double temperature,
                                                 std::string system, const std::string& prompt, Json schema) {
  // The prompt goes in as the only message part, and the schema travels with the request for
  // structured output.
  ProviderRequest request{temperature, config, std::move(system), {MessagePart::text(prompt)}, std::move(schema)};
  return call_provider(provider_context(services), request);
}

CommandResult analyze_chart(const CommandCall& call, Services& services) {
  auto request = Args(call.name, call.args).get<AnalyzeRequest>("request");
  refuse_duplicate_keys(call, "request");
  // An empty screenshot list is refused before any image is read or any provider is called.
  if (request.images.empty()) return fail("No screenshot to analyze.");
  // The clock starts before the provider call and is read after the check, so elapsedMs covers
  // both the round trip and the check.
  const auto start = std::chrono::steady_clock::now();
  auto reply = ask_about_charts(services, provider_context(services), request.config, request.images, request.prompt,
                                kChartReadSystemPrompt, chart_read_schema());
  if (!reply) return fail(reply.error());
  // The requested language is passed on to the checker.
  auto read = check_chart_read(*reply, request.config.language);
  if (!read) return fail(read.error());
  OrderedJson out;
  out["read"] = to_ordered_json(*read);
  out["elapsedMs"] = elapsed_ms(start);
  return ok(out);
}

CommandResult deep_read_chart(const CommandCall& call, Services& services) {
  auto request = Args(call.name, call.args).get<DeepReadRequest>("request");
  refuse_duplicate_keys(call, "request");
  if (request.images.empty()) return fail("No screenshot to analyze.");
  const auto start = std::chrono::steady_clock::now();
  auto reply = ask_about_charts(services, provider_context(services), request.config, request.images, request.prompt,
                                kDeepReadSystemPrompt, deep_read_schema());
  if (!reply) return fail(reply.error());
  // The deep read is checked against the swing and zone ids sent with the request.
  auto read = check_deep_read(*reply, request.swing_ids, request.zone_ids);
  if (!read) return fail(read.error());
  OrderedJson out;
  out["read"] = to_ordered_json(*read);
  out["elapsedMs"] = elapsed_ms(start);
  return ok(out);
}

CommandResult generate_rules(const CommandCall& call, Services& services) {
  auto config = provider_config_arg(call);
  auto prompt = Args(call.name, call.args).get<std::string>("prompt");
  // This call uses the highest temperature here, 0.7, against 0.2 for picking and 0.3 for review
  // and explanations.
  auto reply = ask_text(services, config, 0.7, generate_rules_system_prompt(config.language), prompt, rules_schema());
  if (!reply) return fail(reply.error());
  auto rules = check_rules(*reply);
  if (!rules) return fail(rules.error());
  OrderedJson out = OrderedJson::array();
  for (const RuleSuggestion& rule : *rules) out.push_back(to_ordered_json(rule));
  return ok(out);
}

CommandResult pick_rules(const CommandCall& call, Services& services) {
  auto config = provider_config_arg(call);
  Args args(call.name, call.args);
  auto prompt = args.get<std::string>("prompt");
  auto ids = args.get<std::vector<std::string>>("ids");
  // The schema and the check both come from the same `ids`, so any pick the check accepts names an
  // id the page sent.
  auto reply = ask_text(services, config, 0.2, kPickRulesSystemPrompt, prompt, picks_schema(ids));
  if (!reply) return fail(reply.error());
  auto picks = check_picks(*reply, ids);
  if (!picks) return fail(picks.error());
  return ok(OrderedJson(*picks));
}

CommandResult review_journal(const CommandCall& call, Services& services) {
  auto config = provider_config_arg(call);
  auto prompt = Args(call.name, call.args).get<std::string>("prompt");
  auto reply = ask_text(services, config, 0.3, kReviewSystemPrompt, prompt, review_schema());
  if (!reply) return fail(reply.error());
  return answer(check_review(*reply));
}

CommandResult explain_analysis(const CommandCall& call, Services& services) {
  auto config = provider_config_arg(call);
  auto prompt = Args(call.name, call.args).get<std::string>("prompt");
  // A local provider config gets its own system prompt; everything else in the call is the same.
  const char* system = config.local() ? kAnalysisSystemPromptLocal : kAnalysisSystemPrompt;
  auto reply = ask_text(services, config, 0.3, system, prompt, analysis_explanation_schema());
  if (!reply) return fail(reply.error());
  auto explanation = check_analysis_explanation(*reply, config.language);
  if (!explanation) return fail(explanation.error());
  OrderedJson out;
  out["explanation"] = *explanation;
  return ok(out);
}

CommandResult explain_patterns(const CommandCall& call, Services& services) {
  auto config = provider_config_arg(call);
  auto prompt = Args(call.name, call.args).get<std::string>("prompt");
  auto reply = ask_text(services, config, 0.3, kPatternsSystemPrompt, prompt, pattern_summary_schema());
  if (!reply) return fail(reply.error());
  return answer(check_pattern_summary(*reply));
}

CommandResult check_ai_server_command(const CommandCall& call, Services& services) {
  auto config = provider_config_arg(call);
  // Only success or the error text is returned; the check's value is not passed to the page.
  auto checked = check_ai_server(provider_context(services), config);
  if (!checked) return fail(checked.error());
  return ok();
}

CommandResult test_ai_connection_command(const CommandCall& call, Services& services) {
  auto config = provider_config_arg(call);
  auto elapsed = test_ai_connection(provider_context(services), config);
  if (!elapsed) return fail(elapsed.error());
  // The connection test's elapsed value is what the page receives.
  return ok(*elapsed);
}

}  // namespace

void register_ai_commands(CommandTable& table) {
  // Key commands are added first; every command added after them is async.
  register_key_commands(table);
  table.add("check_ai_server", CommandMode::Async, check_ai_server_command);
  table.add("test_ai_connection", CommandMode::Async, test_ai_connection_command);
  table.add("analyze_chart", CommandMode::Async, analyze_chart);
  table.add("deep_read_chart", CommandMode::Async, deep_read_chart);
  table.add("generate_rules", CommandMode::Async, generate_rules);
  table.add("pick_rules", CommandMode::Async, pick_rules);
  table.add("review_journal", CommandMode::Async, review_journal);
  table.add("explain_analysis", CommandMode::Async, explain_analysis);
  table.add("explain_patterns", CommandMode::Async, explain_patterns);
}

}  // namespace fq
