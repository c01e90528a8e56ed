import { pairName } from "../shell/pairs";

/** "XAUUSD Gold · H1" beside a page title. */
export function PairTfBadge({ symbol, timeframe }: { symbol: string; timeframe: string }) {
  return (
    <span className="inline-flex items-center gap-1.5 rounded-md border border-line bg-surface px-2 py-1 text-[12px] text-fg-secondary">
      <b className="font-semibold text-fg">{symbol}</b>
      <span>{pairName(symbol)}</span>
      <span aria-hidden="true">·</span>
      <span className="font-semibold text-fg">{timeframe}</span>
    </span>
  );
}
