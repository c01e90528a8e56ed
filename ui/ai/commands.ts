// The key and connection commands. A stored key never comes back to the page:
// it can only be stored, tested for and deleted.
import { invoke } from "../shell/bridge";
import type { AiConfig, ProviderKind } from "./catalogue";
import { toProviderConfig } from "./settings";

export const hasApiKey = (kind: ProviderKind): Promise<boolean> => invoke<boolean>("has_api_key", { provider: kind });

/** Whether this start set the kind's saved key aside, since no one could tell whose it was. */
export const apiKeySetAside = (kind: ProviderKind): Promise<boolean> =>
  invoke<boolean>("api_key_set_aside", { provider: kind });

/** The native side trims the key. */
export const setApiKey = (kind: ProviderKind, key: string): Promise<void> =>
  invoke<void>("set_api_key", { provider: kind, key });

export const deleteApiKey = (kind: ProviderKind): Promise<void> => invoke<void>("delete_api_key", { provider: kind });

export async function checkAiServer(config: AiConfig): Promise<void> {
  await invoke<null>("check_ai_server", { config: toProviderConfig(config) });
}

/** Whole milliseconds the model took to answer a tiny prompt. */
export async function testAiConnection(config: AiConfig): Promise<number> {
  return invoke<number>("test_ai_connection", { config: toProviderConfig(config) });
}
