// What the other pages use of the AI providers.
export {
  AI_DEPTHS,
  AI_PROVIDERS,
  KEYED_PROVIDERS,
  NO_AI,
  PROVIDER_KINDS,
  aiConfigured,
  effectiveDepth,
  isCloud,
  needsKey,
  providerLabel,
  providerName,
  providerShortLabel,
  type AiConfig,
  type AiDepth,
  type AiKind,
  type AiProviderInfo,
  type ProviderKind,
} from "./catalogue";
export { checkAiServer, deleteApiKey, hasApiKey, setApiKey, testAiConnection } from "./commands";
export {
  loadAiConfig,
  loadAiDepth,
  saveAiConfig,
  saveAiDepth,
  toProviderConfig,
  useAiConfig,
  type ProviderConfig,
} from "./settings";
export { LocalAiNote } from "./LocalAiNote";
export { StatusPill, type PillStatus } from "./StatusPill";
export { AiProviderCard } from "./AiProviderCard";
