// The saved provider choice and AI depth (settings rows), and the form the
// native AI commands take.
import { useEffect, useState } from "react";
import { dbTransaction, getDb, settingStatement } from "../journal/db";
import { currentLocale, type Locale } from "../shell/i18n/lookup";
import { AI_DEPTHS, AI_PROVIDERS, isProviderKind, type AiConfig, type AiDepth, type ProviderKind } from "./catalogue";

/** What every AI command takes as `config`. */
export interface ProviderConfig {
  kind: ProviderKind;
  model: string;
  baseUrl: string | null;
  language: Locale;
}

export const NO_PROVIDER_MESSAGE = "No AI provider is set up.";

export async function loadAiConfig(): Promise<AiConfig> {
  const db = await getDb();
  const rows = await db.select<{ key: string; value: string }[]>(
    "SELECT key, value FROM settings WHERE key IN ('ai_provider', 'ai_model', 'ai_base_url')",
  );
  const value = (key: string) => rows.find((row) => row.key === key)?.value ?? "";
  // A kind this build does not know (a newer version's, or a damaged row) is no provider, as a missing one.
  const kind = value("ai_provider");
  return { kind: isProviderKind(kind) ? kind : "none", model: value("ai_model"), baseUrl: value("ai_base_url") };
}

/** All three rows or none. */
export async function saveAiConfig(config: AiConfig): Promise<void> {
  await dbTransaction([
    settingStatement("ai_provider", config.kind),
    settingStatement("ai_model", config.model.trim()),
    settingStatement("ai_base_url", config.baseUrl.trim()),
  ]);
}

const isDepth = (value: unknown): value is AiDepth => (AI_DEPTHS as readonly unknown[]).includes(value);

export async function loadAiDepth(): Promise<AiDepth> {
  const db = await getDb();
  const rows = await db.select<{ value: string }[]>("SELECT value FROM settings WHERE key = 'ai_depth'");
  const value = rows[0]?.value;
  return isDepth(value) ? value : "auto";
}

export async function saveAiDepth(depth: AiDepth): Promise<void> {
  const db = await getDb();
  await db.execute(
    "INSERT INTO settings (key, value) VALUES ('ai_depth', $1) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
    [depth],
  );
}

/** Throws before any command is sent when no provider is set up. */
export function toProviderConfig(config: AiConfig): ProviderConfig {
  if (config.kind === "none") throw new Error(NO_PROVIDER_MESSAGE);
  // ChatGPT and Gemini have fixed endpoints whatever was saved.
  const fixed = config.kind === "chatgpt" || config.kind === "gemini";
  const baseUrl = fixed ? AI_PROVIDERS[config.kind].defaultBaseUrl : config.baseUrl;
  return { kind: config.kind, model: config.model, baseUrl: baseUrl === "" ? null : baseUrl, language: currentLocale() };
}

/** The config read once when the component mounts; null until read and after a failure. */
export function useAiConfig(): AiConfig | null {
  const [config, setConfig] = useState<AiConfig | null>(null);
  useEffect(() => {
    let live = true;
    loadAiConfig().then(
      (loaded) => live && setConfig(loaded),
      (error) => console.error("Failed to load the AI settings", error),
    );
    return () => {
      live = false;
    };
  }, []);
  return config;
}
