// The decorative chart of the account side panel.
export const PREVIEW_CANDLES: ReadonlyArray<readonly [open: number, close: number, high: number, low: number]> = [
  [8, 20, 23, 5], [20, 32, 36, 17], [32, 24, 35, 20], [24, 30, 33, 21], [30, 44, 48, 27], [44, 55, 59, 41],
  [55, 46, 58, 42], [46, 38, 49, 34], [38, 50, 54, 35], [50, 64, 68, 47], [64, 56, 67, 52], [56, 48, 59, 44],
  [48, 60, 64, 45], [60, 74, 78, 57], [74, 66, 77, 62], [66, 58, 69, 54], [58, 70, 74, 55], [70, 82, 86, 67],
  [82, 73, 85, 69], [73, 85, 89, 70], [85, 78, 88, 74], [78, 88, 92, 75], [88, 81, 91, 77], [81, 93, 97, 78],
];

const y = (v: number) => 92 - 0.78 * v;

export function CandlePreview() {
  const w = 100 / PREVIEW_CANDLES.length;
  return (
    <div aria-hidden="true" className="relative h-[132px]">
      <span className="absolute left-0 top-0 text-[11px] font-semibold text-fg-muted">XAUUSD · H1</span>
      <svg viewBox="0 0 100 100" preserveAspectRatio="none" className="h-full w-full">
        {[20, 40, 60, 80].map((line) => (
          <line key={line} x1={0} x2={100} y1={line} y2={line} className="stroke-line" vectorEffect="non-scaling-stroke" />
        ))}
        {PREVIEW_CANDLES.map(([open, close, high, low], i) => {
          const x = i * w + w / 2;
          const tone = close >= open ? "fill-bull stroke-bull" : "fill-bear stroke-bear";
          return (
            <g key={i} className={tone}>
              <line x1={x} x2={x} y1={y(high)} y2={y(low)} vectorEffect="non-scaling-stroke" />
              <rect
                x={x - 0.32 * w}
                width={0.64 * w}
                y={y(Math.max(open, close))}
                height={Math.max(0.78 * Math.abs(open - close), 1.5)}
                rx={0.4}
                vectorEffect="non-scaling-stroke"
              />
            </g>
          );
        })}
      </svg>
    </div>
  );
}
