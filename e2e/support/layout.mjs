// Layout checks for browser tests: text that does not fit where it is drawn.
// A page's test opens the page, waits for its content and calls
// `textOverflows`; an empty list means every text box fits.
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

/** The folder the layout screenshots go to, kept after the run for a look. */
export const LAYOUT_SHOTS_DIR = path.join(root, "build", "e2e-layout");

/** The minimum window of the program and the four text sizes of the settings. */
export const MIN_WINDOW = { width: 1200, height: 760 };
export const TEXT_SIZES = ["0.9", "1", "1.1", "1.25"];

/**
 * What does not fit on the page now, one readable line per finding:
 * - a text box that sticks out of its own element (it runs under its neighbours);
 * - a text cut short in its own box (an ellipsis is fine when a tooltip holds the whole text);
 * - a text box cut by an ancestor that clips its overflow (up to the nearest scroll container);
 * - a scrolling box that is itself cut, so part of what it holds cannot be reached;
 * - a select whose chosen option is wider than the select shows;
 * - a short label (a button's, a heading's, a field's: up to three words) broken over two lines.
 * `ignore` lists selectors of parts whose text is cut on purpose.
 */
export async function textOverflows(page, { ignore = [] } = {}) {
  return page.evaluate((ignore) => {
    const SLACK = 1;
    // Where a short text is a name for something: broken over two lines it reads as two.
    const LABELLING = "button, a, label, th, legend, summary, h1, h2, h3, h4, h5, h6, [role=radio], [role=tab], [role=switch], [role=option]";
    const findings = [];
    const label = (el) => {
      const id = el.id ? `#${el.id}` : "";
      const testId = el.dataset?.testid ? `[data-testid=${el.dataset.testid}]` : "";
      return `<${el.tagName.toLowerCase()}${id}${testId}>`;
    };
    const ignored = (el) => ignore.some((selector) => el.closest(selector));
    const hidden = (el) => {
      if (!el.checkVisibility({ visibilityProperty: true, contentVisibilityAuto: true })) return true;
      // Screen-reader-only text lives in a clipped box of 1 px; a box-less wrapper is no such box.
      for (let a = el; a; a = a.parentElement) {
        const cs = getComputedStyle(a);
        if (cs.display === "contents" || !(clips(cs.overflowX) || clips(cs.overflowY))) continue;
        const r = a.getBoundingClientRect();
        if (r.width <= 1 || r.height <= 1) return true;
      }
      return false;
    };
    const clips = (value) => value === "hidden" || value === "clip";
    const scrolls = (value) => value === "auto" || value === "scroll";
    const union = (rects) => ({
      left: Math.min(...rects.map((r) => r.left)),
      right: Math.max(...rects.map((r) => r.right)),
      top: Math.min(...rects.map((r) => r.top)),
      bottom: Math.max(...rects.map((r) => r.bottom)),
    });
    // Client rectangles carry the page zoom, element sizes do not: borders are scaled to match.
    const paddingBox = (el) => {
      const r = el.getBoundingClientRect();
      const cs = getComputedStyle(el);
      const scale = el.offsetWidth > 0 ? r.width / el.offsetWidth : 1;
      const border = (side) => parseFloat(cs[`border${side}Width`]) * scale;
      return {
        left: r.left + border("Left"),
        top: r.top + border("Top"),
        right: r.right - border("Right"),
        bottom: r.bottom - border("Bottom"),
      };
    };
    const sticksOut = (box, frame, axes = "xy") =>
      (axes.includes("x") && (box.left < frame.left - SLACK || box.right > frame.right + SLACK)) ||
      (axes.includes("y") && (box.top < frame.top - SLACK || box.bottom > frame.bottom + SLACK));

    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.replace(/\s+/g, " ").trim();
      const el = node.parentElement;
      if (!text || !el || el.closest("script, style, option, optgroup, select, textarea, noscript")) continue;
      if (ignored(el) || hidden(el)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
      if (rects.length === 0) continue;
      const box = union(rects);
      const quoted = `“${text.length > 60 ? `${text.slice(0, 57)}…` : text}”`;

      // Ellipsis: cut on purpose only when the whole text is one hover away, in a tooltip.
      const cs = getComputedStyle(el);
      if (clips(cs.overflowX) && el.scrollWidth > el.clientWidth + SLACK) {
        if (!el.closest("[title]")?.getAttribute("title")?.includes(text)) findings.push(`${quoted} is cut short in its ${label(el)}`);
        continue;
      }
      if (sticksOut(box, el.getBoundingClientRect())) {
        findings.push(`${quoted} sticks out of its ${label(el)}`);
        continue;
      }
      for (let a = el; a && a !== document.documentElement; a = a.parentElement) {
        const cs = getComputedStyle(a);
        if (scrolls(cs.overflowX) || scrolls(cs.overflowY)) break;
        const axes = (clips(cs.overflowX) ? "x" : "") + (clips(cs.overflowY) ? "y" : "");
        if (axes && sticksOut(box, paddingBox(a), axes)) {
          findings.push(`${quoted} is cut by ${label(a)}`);
          break;
        }
      }
      const lines = new Set(rects.map((r) => Math.round((r.top + r.bottom) / 2)));
      const short = text.split(" ").length <= 3 && text.length <= 24;
      if (short && lines.size > 1 && el.closest(LABELLING)) {
        findings.push(`${quoted} wraps over ${lines.size} lines in ${label(el)}`);
      }
    }

    // A scrolling box must itself be in view: what it holds beyond the window
    // cannot be scrolled to. Checked up to the next scrolling box out, and the window.
    const window_ = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    for (const scroller of document.querySelectorAll("body *")) {
      const own = getComputedStyle(scroller);
      if (!(scrolls(own.overflowX) || scrolls(own.overflowY)) || ignored(scroller) || hidden(scroller)) continue;
      const box = paddingBox(scroller);
      let cut = null;
      let inScroller = false;
      for (let a = scroller.parentElement; a && !cut; a = a.parentElement) {
        const cs = getComputedStyle(a);
        if (scrolls(cs.overflowX) || scrolls(cs.overflowY)) {
          inScroller = true;
          break;
        }
        const axes = (clips(cs.overflowX) ? "x" : "") + (clips(cs.overflowY) ? "y" : "");
        if (axes && sticksOut(box, paddingBox(a), axes)) cut = label(a);
      }
      if (!cut && !inScroller && sticksOut(box, window_)) cut = "the window";
      if (cut) findings.push(`the scrolling ${label(scroller)} is cut by ${cut}`);
    }

    // A select shows its chosen option's text: a copy holding only that option,
    // sized to its content, is the width the select would need.
    for (const select of document.querySelectorAll("select")) {
      const chosen = select.selectedOptions[0];
      if (!chosen || ignored(select) || hidden(select)) continue;
      const probe = select.cloneNode(false);
      probe.appendChild(chosen.cloneNode(true));
      Object.assign(probe.style, { width: "auto", minWidth: "0", maxWidth: "none", position: "absolute", visibility: "hidden" });
      select.parentElement.appendChild(probe);
      const needed = probe.getBoundingClientRect().width;
      probe.remove();
      const shown = select.getBoundingClientRect().width;
      if (needed > shown + SLACK) findings.push(`“${chosen.text}” is cut in its select (${Math.round(shown)} of ${Math.round(needed)} px)`);
    }
    return findings;
  }, ignore);
}

/** Saves a screenshot under LAYOUT_SHOTS_DIR and returns its path. */
export async function layoutShot(page, name) {
  mkdirSync(LAYOUT_SHOTS_DIR, { recursive: true });
  const file = path.join(LAYOUT_SHOTS_DIR, `${name.replace(/[^a-z0-9.-]+/gi, "-")}.png`);
  await page.screenshot({ path: file });
  return file;
}
