// Types of chart-image.mjs for the pages that import it.
export interface ChartOptions {
  width?: number;
  height?: number;
  dark?: boolean;
  top?: number;
  step?: number;
  labels?: number;
  firstY?: number;
  spacing?: number;
  candles?: number;
  decimals?: number;
}

export interface Candle {
  open: number;
  high: number;
  low: number;
  close: number;
}

export function drawChart(options?: ChartOptions): Promise<{
  blob: Blob;
  truth: { y0: number; p0: number; perPixel: number };
  labelPrices: number[];
  candlePrices: Candle[];
}>;
