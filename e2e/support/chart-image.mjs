// A generated candle chart with a price axis, for the browser and window
// checks of axis reading and automatic levels. `drawChart` runs inside a page
// (pass its source to page.evaluate, or import it there): it uses no closure.

/**
 * @param {{width?: number, height?: number, dark?: boolean, top?: number, step?: number, labels?: number,
 *   firstY?: number, spacing?: number, candles?: number, decimals?: number}} [options]
 * @returns {Promise<{blob: Blob, truth: {y0: number, p0: number, perPixel: number}, labelPrices: number[], candlePrices: {open: number, high: number, low: number, close: number}[]}>}
 */
export async function drawChart(options = {}) {
  const {
    width = 1200,
    height = 700,
    dark = false,
    top = 2661.5,
    step = 5,
    labels = 9,
    firstY = 60,
    spacing = 70,
    candles = 60,
    decimals = 2,
  } = options;
  const perPixel = -step / spacing;
  const yAt = (price) => firstY + (price - top) / perPixel;

  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext("2d");
  g.fillStyle = dark ? "#131722" : "#ffffff";
  g.fillRect(0, 0, width, height);

  // Faint grid lines at the labels, as chart apps draw them.
  g.strokeStyle = dark ? "#1e2433" : "#f0f3fa";
  g.lineWidth = 1;
  for (let i = 0; i < labels; i++) {
    const y = Math.round(firstY + i * spacing) + 0.5;
    g.beginPath();
    g.moveTo(0, y);
    g.lineTo(width * 0.85, y);
    g.stroke();
  }

  // The price axis in the right strip: labels such as 2,641.50.
  const font = "500 15px 'Inter Variable', 'Liberation Sans', sans-serif";
  if (document.fonts?.load) await document.fonts.load(font).catch(() => undefined);
  g.font = font;
  g.fillStyle = dark ? "#d1d4dc" : "#2a2e39";
  g.textBaseline = "alphabetic";
  const format = new Intl.NumberFormat("en-US", { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
  const labelPrices = [];
  for (let i = 0; i < labels; i++) {
    const price = top - i * step;
    labelPrices.push(price);
    // The label's inked box (comma included) is centred on its row, as chart apps centre them.
    const text = format.format(price);
    const box = g.measureText(text);
    g.fillText(text, Math.round(width * 0.87), firstY + i * spacing + (box.actualBoundingBoxAscent - box.actualBoundingBoxDescent) / 2);
  }

  // The true rows are where the labels' ink sits, whatever the engine's text metrics said.
  const strip = Math.round(width * 0.86);
  const pixels = g.getImageData(strip, 0, width - strip, height).data;
  const lightness = (i) => (0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2]) / 255;
  const background = lightness(0);
  const inked = (row) => {
    for (let x = 0; x < width - strip; x++) if (Math.abs(lightness((row * (width - strip) + x) * 4) - background) > 0.4) return true;
    return false;
  };
  const labelRows = labelPrices.map((_, i) => {
    const centre = firstY + i * spacing;
    let first = -1;
    let last = -1;
    for (let row = Math.max(0, Math.round(centre - spacing / 2)); row < Math.min(height, Math.round(centre + spacing / 2)); row++) {
      if (!inked(row)) continue;
      if (first < 0) first = row;
      last = row;
    }
    return first < 0 ? centre : (first + last + 1) / 2;
  });

  // Candles swinging between repeated highs and lows, so that zones get touched twice.
  const mid = top - ((labels - 1) * step) / 2;
  const amplitude = step * 2.2;
  const candlePrices = [];
  let previous = mid;
  const slot = Math.floor((width * 0.8) / Math.max(candles, 1));
  const body = Math.max(3, Math.floor(slot * 0.6));
  for (let i = 0; i < candles; i++) {
    const close = mid + amplitude * Math.sin((i * 2 * Math.PI) / 16) + (i % 3) * step * 0.05;
    const open = previous;
    const high = Math.max(open, close) + step * 0.15;
    const low = Math.min(open, close) - step * 0.15;
    previous = close;
    candlePrices.push({ open, high, low, close });
    const x = 30 + i * slot;
    g.fillStyle = close >= open ? "#26a69a" : "#ef5350";
    const centre = x + Math.floor(body / 2);
    g.fillRect(centre, Math.round(yAt(high)), 1, Math.max(1, Math.round(yAt(low) - yAt(high))));
    const bodyTop = Math.round(yAt(Math.max(open, close)));
    g.fillRect(x, bodyTop, body, Math.max(2, Math.round(yAt(Math.min(open, close))) - bodyTop));
  }

  const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
  const inkPerPixel = labels > 1 ? (labelPrices[labels - 1] - top) / (labelRows[labels - 1] - labelRows[0]) : perPixel;
  return { blob, truth: { y0: labelRows[0], p0: top, perPixel: inkPerPixel }, labelPrices, candlePrices };
}
