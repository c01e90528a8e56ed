// Tag chips: their colour and the rule for adding one.
export type TagTone = "bull" | "bear" | "neutral";

export function tagTone(tag: string): TagTone {
  const lower = tag.toLowerCase();
  if (lower.includes("uptrend")) return "bull";
  if (lower.includes("downtrend")) return "bear";
  return "neutral";
}

/** The list with the typed tag added, or null when it is empty or already there in any letter case. */
export function withTag(tags: readonly string[], typed: string): string[] | null {
  const tag = typed.trim();
  if (tag === "") return null;
  const lower = tag.toLowerCase();
  if (tags.some((existing) => existing.toLowerCase() === lower)) return null;
  return [...tags, tag];
}
