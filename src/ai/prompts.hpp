/*
 * Declares, as extern constants shared across translation units, the fixed system-prompt texts the
 * AI features send to a model, plus two good-rule example texts.
 */
#pragma once
// The fixed system prompts of the AI features.
namespace fq::ai {

extern const char* const kChartReadSystemPrompt;
extern const char* const kDeepReadSystemPrompt;
extern const char* const kReviewSystemPrompt;
extern const char* const kGenerateRulesSystemPrompt;
extern const char* const kGoodRuleExampleEn;
extern const char* const kGoodRuleExampleId;
extern const char* const kPickRulesSystemPrompt;
extern const char* const kAnalysisSystemPromptLocal;
extern const char* const kAnalysisSystemPrompt;
extern const char* const kPatternsSystemPrompt;

}  // namespace fq::ai
