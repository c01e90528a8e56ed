// Layout checks for browser tests: what does not fit where it is drawn.
// A page's test opens the page, waits for its content and calls
// `layoutFindings`; an empty list means everything fits.
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

/** The folder the layout screenshots go to, kept after the run for a look. */
export const LAYOUT_SHOTS_DIR = path.join(root, "build", "e2e-layout");

/**
 * The program's window, usual and smallest, and the four text sizes of the
 * settings. The real window's view is the window's size below its header bar;
 * on a 1440 × 900 screen the whole window must fit, which leaves the view
 * 1430 × 844 (REAL_VIEW_ON_SCREEN): dialogs are checked there too.
 */
export const WINDOW = { width: 1440, height: 900 };
export const MIN_WINDOW = { width: 1200, height: 760 };
export const REAL_VIEW_ON_SCREEN = { width: 1430, height: 844 };
export const TEXT_SIZES = ["0.9", "1", "1.1", "1.25"];

/**
 * What does not fit on the page now, one readable line per finding:
 * - a text box that sticks out of its own element (it runs under its neighbours);
 * - a text cut short in its own box (an ellipsis is fine when a tooltip holds the whole text);
 * - a text box cut by an ancestor that clips its overflow (up to the nearest scroll container);
 * - a scrolling box that is itself cut, so part of what it holds cannot be reached;
 * - a dialog, popover or other fixed layer reaching past the window;
 * - content wider than its box: cut by a box that clips it, run past a table cell, or hidden in a
 *   box that scrolls sideways with no sign of it (a fade along that edge, or a scrollbar that takes room);
 * - content taller than a box that scrolls down (other than a page column), hidden past its top or
 *   bottom edge with no sign of it (a fade along that edge, or a scrollbar that takes room);
 * - a text field whose text (or placeholder) is wider than the field, a text area that does not
 *   scroll with lines out of sight;
 * - a select with an option wider than the select shows;
 * - an image whose picture lies out of sight while an empty part of its box shows;
 * - items of one list (radio buttons, options, rows) whose texts differ but that show the same,
 *   the rest cut short;
 * - a short text (up to three words) broken over two lines where it names something
 *   (a button's, a heading's, a field's label) or sits in a one-line row of a toolbar;
 * - a text drawn over another text of the same layer;
 * - a text drawn over the marks of a chart (an `svg` image: candles, not its grid or shading).
 * `within` limits the check to one part (an open dialog); `ignore` lists selectors of
 * parts whose text the page's layout does not place (cut on purpose, or drawn by the content).
 */
export async function layoutFindings(page, { ignore = [], within = "body" } = {}) {
  return page.evaluate(
    ([ignore, within]) => {
      const SLACK = 1;
      const LABELLING =
        "button, a, label, th, legend, summary, h1, h2, h3, h4, h5, h6, [role=radio], [role=tab], [role=switch], [role=option]";
      const scope = document.querySelector(within);
      if (!scope) return [`nothing matches ${within}`];
      const findings = [];
      // Nothing below changes the layout until the selects are measured: styles are read once.
      const styles = new Map();
      const style = (el) => {
        if (!styles.has(el)) styles.set(el, getComputedStyle(el));
        return styles.get(el);
      };
      const label = (el) => {
        const id = el.id ? `#${el.id}` : "";
        const testId = el.dataset?.testid ? `[data-testid=${el.dataset.testid}]` : "";
        return `<${el.tagName.toLowerCase()}${id}${testId}>`;
      };
      const ignored = (el) => ignore.some((selector) => el.closest(selector));
      const clips = (value) => value === "hidden" || value === "clip";
      const scrolls = (value) => value === "auto" || value === "scroll";
      const hidden = (el) => {
        if (!el.checkVisibility({ visibilityProperty: true, contentVisibilityAuto: true, opacityProperty: true })) return true;
        // Screen-reader-only text lives in a clipped box of 1 px; a box-less wrapper is no such box.
        for (let a = el; a; a = a.parentElement) {
          const cs = style(a);
          if (cs.display === "contents" || !(clips(cs.overflowX) || clips(cs.overflowY))) continue;
          const r = a.getBoundingClientRect();
          if (r.width <= 1 || r.height <= 1) return true;
        }
        return false;
      };
      const union = (rects) => ({
        left: Math.min(...rects.map((r) => r.left)),
        right: Math.max(...rects.map((r) => r.right)),
        top: Math.min(...rects.map((r) => r.top)),
        bottom: Math.max(...rects.map((r) => r.bottom)),
      });
      // Client rectangles carry the page zoom, element sizes do not: borders and padding are scaled to match.
      const inner = (el, edge) => {
        const r = el.getBoundingClientRect();
        const cs = style(el);
        const scale = el.offsetWidth > 0 ? r.width / el.offsetWidth : 1;
        const side = (name) => (parseFloat(cs[`border${name}Width`]) + (edge === "content" ? parseFloat(cs[`padding${name}`]) : 0)) * scale;
        return { left: r.left + side("Left"), top: r.top + side("Top"), right: r.right - side("Right"), bottom: r.bottom - side("Bottom") };
      };
      const paddingBox = (el) => inner(el, "padding");
      const sticksOut = (box, frame, axes = "xy") =>
        (axes.includes("x") && (box.left < frame.left - SLACK || box.right > frame.right + SLACK)) ||
        (axes.includes("y") && (box.top < frame.top - SLACK || box.bottom > frame.bottom + SLACK));
      const overlap = (a, b) => ({
        x: Math.min(a.right, b.right) - Math.max(a.left, b.left),
        y: Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top),
      });
      const quote = (text) => `“${text.length > 60 ? `${text.slice(0, 57)}…` : text}”`;
      // A one-line row of a toolbar: a flex row that does not wrap. The text is one of its items,
      // or an anonymous item of it when it lies in the row itself.
      const inOneLineRow = (el) => {
        for (const row of [el, el.parentElement]) {
          if (!row) continue;
          const cs = style(row);
          if (!cs.display.endsWith("flex")) continue;
          return cs.flexDirection === "row" && cs.flexWrap === "nowrap";
        }
        return false;
      };
      // An element's own text (not its controls') and the lines it takes: boxes that share most of
      // their height share a line.
      const textRows = (el) => {
        const rects = [];
        let whole = "";
        const texts = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        for (let t = texts.nextNode(); t; t = texts.nextNode()) {
          if (t.parentElement.closest("select, option, textarea, script, style") || hidden(t.parentElement)) continue;
          whole += t.textContent;
          const range = document.createRange();
          range.selectNodeContents(t);
          rects.push(...[...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0));
        }
        const rows = [];
        for (const r of rects.sort((a, b) => a.top - b.top)) {
          const same = rows.find((row) => Math.min(row.bottom, r.bottom) - Math.max(row.top, r.top) > Math.min(row.bottom - row.top, r.height) / 2);
          if (!same) rows.push({ top: r.top, bottom: r.bottom });
        }
        return { whole: whole.replace(/\s+/g, " ").trim(), rows: rows.length };
      };
      // The layer a text is drawn in: the nearest fixed box (a dialog, a popover), else the page.
      const layerOf = (el) => {
        for (let a = el; a; a = a.parentElement) if (style(a).position === "fixed") return a;
        return document.body;
      };

      // A path drawn as straight pieces (one per candle), each from an absolute "M", counts piece by piece.
      const pieceBoxes = (shape) => {
        const d = shape.getAttribute("d") ?? "";
        if (shape.tagName !== "path" || !/^\s*M[^M]*M/.test(d) || /[^MLHVZmlhvz\d\s.,eE+-]/.test(d)) return [shape.getBoundingClientRect()];
        const m = shape.getScreenCTM();
        const boxes = [];
        for (const piece of d.split(/(?=M)/)) {
          let x = 0;
          let y = 0;
          const points = [];
          for (const [, command, args] of piece.matchAll(/([MLHVZmlhvz])([^MLHVZmlhvz]*)/g)) {
            const [a, b] = (args.match(/[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g) ?? []).map(Number);
            if (command === "M" || command === "L") [x, y] = [a, b];
            else if (command === "m" || command === "l") [x, y] = [x + a, y + b];
            else if (command === "H") x = a;
            else if (command === "h") x += a;
            else if (command === "V") y = a;
            else if (command === "v") y += a;
            points.push([x * m.a + m.e, y * m.d + m.f]);
          }
          const xs = points.map((p) => p[0]);
          const ys = points.map((p) => p[1]);
          boxes.push(new DOMRect(Math.min(...xs), Math.min(...ys), Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys)));
        }
        return boxes;
      };
      // Chart marks: the shapes of an svg image that are neither its grid nor its shading
      // (those span nearly the whole chart).
      const marks = [];
      for (const chart of scope.querySelectorAll("svg[role=img]")) {
        if (hidden(chart) || ignored(chart)) continue;
        const frame = chart.getBoundingClientRect();
        for (const shape of chart.querySelectorAll("rect, line, path, circle, ellipse, polygon, polyline")) {
          for (const r of pieceBoxes(shape)) {
            if (r.width >= frame.width * 0.95 || r.height >= frame.height * 0.95) continue;
            marks.push({ chart, r });
          }
        }
      }

      const lines = [];
      const wrapChecked = new Set();
      const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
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
        const quoted = quote(text);
        const layer = layerOf(el);
        // What shows of the text: its boxes within every box that clips or scrolls it.
        const frames = [];
        for (let a = el; a && a !== document.documentElement; a = a.parentElement) {
          const acs = style(a);
          if (acs.overflowX !== "visible" || acs.overflowY !== "visible") frames.push(paddingBox(a));
        }
        const shown = rects
          .map((r) => frames.reduce((v, f) => ({ left: Math.max(v.left, f.left), top: Math.max(v.top, f.top), right: Math.min(v.right, f.right), bottom: Math.min(v.bottom, f.bottom) }), r))
          .filter((r) => r.right > r.left && r.bottom > r.top)
          .map((r) => ({ ...r, height: r.bottom - r.top }));
        for (const r of shown) lines.push({ node, el, layer, quoted, r });

        // Ellipsis: cut on purpose only when the whole text is one hover away, in a tooltip.
        // The text's own box is laid out whole, past the edge where the ellipsis cuts it.
        const cs = style(el);
        if (clips(cs.overflowX) && (el.scrollWidth > el.clientWidth + SLACK || box.right > inner(el, "content").right + SLACK)) {
          if (!el.closest("[title]")?.getAttribute("title")?.includes(text)) findings.push(`${quoted} is cut short in its ${label(el)}`);
          continue;
        }
        if (sticksOut(box, el.getBoundingClientRect())) {
          findings.push(`${quoted} sticks out of its ${label(el)}`);
          continue;
        }
        for (let a = el; a && a !== document.documentElement; a = a.parentElement) {
          const acs = style(a);
          if (scrolls(acs.overflowX) || scrolls(acs.overflowY)) break;
          const axes = (clips(acs.overflowX) ? "x" : "") + (clips(acs.overflowY) ? "y" : "");
          if (axes && sticksOut(box, paddingBox(a), axes)) {
            findings.push(`${quoted} is cut by ${label(a)}`);
            break;
          }
        }
        // A label may be made of several texts ("— " and "14:00"): it is measured whole.
        if (!wrapChecked.has(el)) {
          wrapChecked.add(el);
          const { whole, rows } = textRows(el);
          const short = whole.split(" ").length <= 3 && whole.length <= 24;
          if (short && rows > 1 && (el.closest(LABELLING) || inOneLineRow(el))) findings.push(`${quote(whole)} wraps over ${rows} lines in ${label(el)}`);
        }
        for (const mark of shown.length ? marks : []) {
          const o = overlap(union(shown), mark.r);
          // A line has no width: touching it across is drawing over it.
          if (o.x >= Math.min(SLACK, mark.r.width) && o.y > SLACK && !mark.chart.contains(el)) {
            findings.push(`${quoted} is drawn over the marks of its chart ${label(mark.chart.parentElement)}`);
            break;
          }
        }
      }

      // Text over text of the same layer: a third of the lower line's height and two pixels across.
      lines.sort((a, b) => a.r.top - b.r.top);
      const reported = new Set();
      for (let i = 0; i < lines.length; i += 1) {
        const a = lines[i];
        for (let k = i + 1; k < lines.length && lines[k].r.top < a.r.bottom; k += 1) {
          const b = lines[k];
          if (a.node === b.node || a.layer !== b.layer) continue;
          const o = overlap(a.r, b.r);
          if (o.x <= 2 || o.y <= Math.min(a.r.height, b.r.height) / 3) continue;
          const pair = `${a.quoted} is drawn over ${b.quoted}`;
          if (!reported.has(pair)) findings.push(pair);
          reported.add(pair);
        }
      }

      // A scrolling box must itself be in view: what it holds beyond the window
      // cannot be scrolled to. Checked up to the next scrolling box out, and the window.
      const window_ = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
      for (const scroller of scope.querySelectorAll("*")) {
        const own = style(scroller);
        if (!(scrolls(own.overflowX) || scrolls(own.overflowY)) || ignored(scroller) || hidden(scroller)) continue;
        const box = paddingBox(scroller);
        let cut = null;
        let inScroller = false;
        for (let a = scroller.parentElement; a && !cut; a = a.parentElement) {
          const cs = style(a);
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

      // Layers above the page (a dialog, a popover, a fixed bar) cannot be scrolled to either.
      for (const layer of scope.querySelectorAll("*")) {
        if (!(layer.matches("[role=dialog], [data-popover]") || style(layer).position === "fixed")) continue;
        if (ignored(layer) || hidden(layer)) continue;
        if (sticksOut(layer.getBoundingClientRect(), window_)) findings.push(`the layer ${label(layer)} reaches past the window`);
      }

      // Content wider than its box: a box that clips it cuts it (an ellipsis is the text check's
      // business), a table cell lets it run under the next cell, and a box that scrolls sideways
      // hides it unless it shows that it scrolls on every side where something is hidden: by a
      // scrollbar that takes room (drawn all the time, unlike an overlay one) or by a fade drawn
      // along that edge ([data-scroll-fade=left|right], beside the scroller).
      const fades = [...scope.querySelectorAll("[data-scroll-fade]")].filter((fade) => !hidden(fade));
      const hinted = (box, side) => {
        const edge = paddingBox(box);
        const across = side === "left" || side === "right";
        return fades.some((fade) => {
          const r = fade.getBoundingClientRect();
          const hugs = Math.abs(r[side] - edge[side]) <= SLACK;
          const deep = across ? r.width : r.height;
          const along = across ? overlap(r, edge).y >= (edge.bottom - edge.top) / 2 : overlap(r, edge).x >= (edge.right - edge.left) / 2;
          return fade.dataset.scrollFade === side && hugs && deep >= 8 && along;
        });
      };
      // Room a scrollbar takes inside the border, drawn all the time (an overlay one takes none).
      const scrollbarRoom = (box, axis) => {
        const cs = style(box);
        return axis === "x"
          ? box.offsetHeight - box.clientHeight - parseFloat(cs.borderTopWidth) - parseFloat(cs.borderBottomWidth)
          : box.offsetWidth - box.clientWidth - parseFloat(cs.borderLeftWidth) - parseFloat(cs.borderRightWidth);
      };
      // Text fields and selects are measured on their own, below.
      for (const box of scope.querySelectorAll("*")) {
        if (box.matches("input, textarea, select")) continue;
        const hiddenWidth = box.scrollWidth - box.clientWidth;
        if (hiddenWidth <= SLACK || ignored(box) || hidden(box)) continue;
        const cs = style(box);
        const px = `${hiddenWidth} px`;
        const holding = quote(box.innerText.replace(/\s+/g, " ").trim());
        if (clips(cs.overflowX)) {
          if (cs.textOverflow !== "ellipsis") findings.push(`${label(box)} holding ${holding} cuts its content (${px} wider than its box)`);
        } else if (scrolls(cs.overflowX)) {
          if (scrollbarRoom(box, "x") > 0) continue;
          const sides = [];
          if (box.scrollLeft > SLACK) sides.push("left");
          if (box.scrollLeft + box.clientWidth < box.scrollWidth - SLACK) sides.push("right");
          const bare = sides.filter((side) => !hinted(box, side));
          if (bare.length > 0) findings.push(`${label(box)} holding ${holding} hides ${px} with no sign that it scrolls (${bare.join(" and ")})`);
        } else if (cs.display === "table-cell") {
          findings.push(`${holding} runs ${px} past its ${label(box)}`);
        }
      }

      // Content taller than a box that scrolls down: hidden past its top or bottom edge unless the
      // box shows that it scrolls there, as sideways. A page column (from the window's top down
      // most of its height) scrolls as the window does in any program and needs no sign. Text
      // areas are measured on their own, below.
      for (const box of scope.querySelectorAll("*")) {
        if (box.matches("input, textarea, select")) continue;
        const hiddenHeight = box.scrollHeight - box.clientHeight;
        if (hiddenHeight <= SLACK || !scrolls(style(box).overflowY) || ignored(box) || hidden(box)) continue;
        if (scrollbarRoom(box, "y") > 0) continue;
        const r = box.getBoundingClientRect();
        if (r.top <= SLACK && r.height >= innerHeight / 2) continue;
        const sides = [];
        if (box.scrollTop > SLACK) sides.push("top");
        if (box.scrollTop + box.clientHeight < box.scrollHeight - SLACK) sides.push("bottom");
        const bare = sides.filter((side) => !hinted(box, side));
        if (bare.length > 0) {
          const holding = quote(box.innerText.replace(/\s+/g, " ").trim());
          findings.push(`${label(box)} holding ${holding} hides ${hiddenHeight} px with no sign that it scrolls (${bare.join(" and ")})`);
        }
      }

      // A text field shows its text (else its placeholder) on one line: a copy of it in a
      // span of the field's font, laid out whole, is the width the field would need.
      const TEXT_FIELDS = "input:not([type]), input[type=text], input[type=search], input[type=email], input[type=url], input[type=tel], input[type=number]";
      for (const field of scope.querySelectorAll(TEXT_FIELDS)) {
        const text = field.value || field.placeholder;
        if (!text || ignored(field) || hidden(field)) continue;
        const cs = style(field);
        const probe = document.createElement("span");
        probe.textContent = text;
        for (const name of ["fontFamily", "fontSize", "fontWeight", "fontStyle", "fontStretch", "fontFeatureSettings", "fontVariantNumeric", "letterSpacing", "wordSpacing", "textTransform"])
          probe.style[name] = cs[name];
        Object.assign(probe.style, { position: "absolute", visibility: "hidden", whiteSpace: "pre" });
        field.parentElement.appendChild(probe);
        const needed = probe.getBoundingClientRect().width;
        probe.remove();
        const room = inner(field, "content");
        const shown = room.right - room.left;
        if (needed > shown + SLACK) findings.push(`${quote(text)} is cut in its text field (${Math.round(shown)} of ${Math.round(needed)} px)`);
      }

      // A text area that does not scroll shows all its lines.
      for (const area of scope.querySelectorAll("textarea")) {
        if (ignored(area) || hidden(area) || !clips(style(area).overflowY)) continue;
        const cut = area.scrollHeight - area.clientHeight;
        if (cut > SLACK) findings.push(`${quote(area.value || area.placeholder)} is cut in its text area (${cut} px of lines hidden)`);
      }

      // A select shows the text of the option chosen, and any of its options may be: a copy
      // holding only that option, sized to its content, is the width the select would need.
      for (const select of scope.querySelectorAll("select")) {
        if (ignored(select) || hidden(select)) continue;
        const shown = select.getBoundingClientRect().width;
        let widest = null;
        for (const option of select.options) {
          const probe = select.cloneNode(false);
          probe.appendChild(option.cloneNode(true));
          Object.assign(probe.style, { width: "auto", minWidth: "0", maxWidth: "none", position: "absolute", visibility: "hidden" });
          select.parentElement.appendChild(probe);
          const needed = probe.getBoundingClientRect().width;
          probe.remove();
          if (needed > shown + SLACK && (!widest || needed > widest.needed)) widest = { option, needed };
        }
        if (widest) findings.push(`“${widest.option.text}” is cut in its select (${Math.round(shown)} of ${Math.round(widest.needed)} px)`);
      }

      // An image shows its picture where its box shows: a box taller or wider than the picture it
      // fits in (object-fit contain) shows empty room where the window or a box that clips or
      // scrolls it cuts it, with the picture out of sight beyond.
      const area = (r) => Math.max(0, r.right - r.left) * Math.max(0, r.bottom - r.top);
      const meet = (a, b) => ({ left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) });
      for (const img of scope.querySelectorAll("img")) {
        if (ignored(img) || hidden(img) || !img.naturalWidth || !img.naturalHeight) continue;
        const cs = style(img);
        if (cs.objectFit !== "contain" && cs.objectFit !== "scale-down") continue;
        const room = inner(img, "content");
        const [w, h] = [room.right - room.left, room.bottom - room.top];
        const zoom = img.offsetWidth > 0 ? img.getBoundingClientRect().width / img.offsetWidth : 1;
        let k = Math.min(w / img.naturalWidth, h / img.naturalHeight);
        if (cs.objectFit === "scale-down") k = Math.min(k, zoom);
        const [pw, ph] = [img.naturalWidth * k, img.naturalHeight * k];
        const at = (value, spare) => (value.endsWith("%") ? (spare * parseFloat(value)) / 100 : parseFloat(value) * zoom);
        const [px = "50%", py = "50%"] = cs.objectPosition.split(/\s+/);
        const picture = { left: room.left + at(px, w - pw), top: room.top + at(py, h - ph) };
        Object.assign(picture, { right: picture.left + pw, bottom: picture.top + ph });
        let shown = meet(room, window_);
        for (let a = img.parentElement; a && a !== document.documentElement; a = a.parentElement) {
          const acs = style(a);
          if (acs.overflowX !== "visible" || acs.overflowY !== "visible") shown = meet(shown, paddingBox(a));
        }
        const inSight = area(meet(picture, shown));
        if (area(shown) > 0 && inSight < area(picture) / 2 && area(shown) >= area(picture) / 2 && inSight < area(shown) / 2)
          findings.push(`the picture of ${label(img)} “${img.alt}” lies out of sight of its box: ${Math.round((100 * inSight) / area(picture))} % of it shows`);
      }

      // Items of one list (radio buttons, options, tabs, rows) whose texts differ show that they
      // do: of a text cut short (by an ellipsis or a box that clips it), only the characters drawn count.
      // A field's text counts as it is (the field checks above tell whether it is cut).
      const fieldTexts = (item) =>
        [...item.querySelectorAll("input, textarea, select")].filter((field) => !hidden(field)).map((field) =>
          field.matches("select") ? (field.selectedOptions[0]?.text ?? "") : field.value || field.placeholder || "",
        );
      const itemText = (item, cut) => {
        const parts = [];
        const texts = document.createTreeWalker(item, NodeFilter.SHOW_TEXT);
        for (let t = texts.nextNode(); t; t = texts.nextNode()) {
          const el = t.parentElement;
          if (el.closest("script, style, option, select, textarea") || hidden(el)) continue;
          if (!cut) {
            parts.push(t.textContent);
            continue;
          }
          const frames = [];
          for (let a = el; a && a !== item.parentElement; a = a.parentElement) {
            const cs = style(a);
            // What a box that scrolls hides can be scrolled to: only boxes that clip count.
            if (!(clips(cs.overflowX) || clips(cs.overflowY))) continue;
            const frame = cs.textOverflow === "ellipsis" ? inner(a, "content") : paddingBox(a);
            if (cs.textOverflow === "ellipsis" && a.scrollWidth > a.clientWidth) {
              const probe = document.createElement("span");
              probe.textContent = "…";
              for (const name of ["fontFamily", "fontSize", "fontWeight", "letterSpacing"]) probe.style[name] = cs[name];
              Object.assign(probe.style, { position: "absolute", visibility: "hidden", whiteSpace: "pre" });
              a.appendChild(probe);
              frame.right -= probe.getBoundingClientRect().width;
              probe.remove();
            }
            frames.push(frame);
          }
          if (frames.length === 0) {
            parts.push(t.textContent);
            continue;
          }
          let drawn = "";
          const range = document.createRange();
          for (let i = 0; i < t.textContent.length; i += 1) {
            range.setStart(t, i);
            range.setEnd(t, i + 1);
            const r = range.getBoundingClientRect();
            const inside = frames.every((f) => r.left >= f.left - SLACK && r.right <= f.right + SLACK && r.top >= f.top - SLACK && r.bottom <= f.bottom + SLACK);
            if (inside) drawn += t.textContent[i];
          }
          parts.push(drawn);
        }
        return [...parts, ...fieldTexts(item)].join(" ").replace(/\s+/g, " ").trim();
      };
      const LISTS = "[role=radiogroup], [role=listbox], [role=tablist], [role=menu], [role=list], ul, ol, tbody";
      const ITEMS = "[role=radio], [role=option], [role=tab], [role=menuitem], [role=listitem], li, tr";
      for (const list of scope.querySelectorAll(LISTS)) {
        if (ignored(list) || hidden(list)) continue;
        const items = [...list.querySelectorAll(ITEMS)].filter((item) => item.parentElement.closest(LISTS) === list && !hidden(item));
        const seen = new Map();
        for (const item of items) {
          const drawn = itemText(item, true);
          const whole = itemText(item, false);
          const twin = seen.get(drawn);
          if (twin && twin !== whole) {
            // Named from a little before where they part, as far as the drawn text goes.
            let from = 0;
            while (from < twin.length && twin[from] === whole[from]) from += 1;
            from = Math.max(0, Math.min(from, drawn.length) - 20);
            const tail = (text) => quote(`${from > 0 ? "…" : ""}${text.slice(from)}`);
            findings.push(`${tail(twin)} and ${tail(whole)} look the same in ${label(list)}: both show ${tail(drawn)}`);
          }
          if (!twin) seen.set(drawn, whole);
        }
      }
      return findings;
    },
    [ignore, within],
  );
}

/**
 * Elements that cannot be seen whole without scrolling: outside the window, or
 * beyond the visible part of a box that scrolls or clips them. One finding per element.
 */
export async function outOfView(page, locator) {
  return locator.evaluateAll((elements) => {
    const findings = [];
    for (const el of elements) {
      const box = el.getBoundingClientRect();
      const name = `<${el.tagName.toLowerCase()}> “${el.textContent.trim() || el.getAttribute("aria-label")}”`;
      const edges = [{ what: "the window", r: { left: 0, top: 0, right: innerWidth, bottom: innerHeight } }];
      for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
        const cs = getComputedStyle(a);
        if (cs.overflowX !== "visible" || cs.overflowY !== "visible") edges.push({ what: `its <${a.tagName.toLowerCase()}>`, r: a.getBoundingClientRect() });
        // A fixed layer (a dialog) is placed in the window: the boxes it sits in do not cut it.
        if (cs.position === "fixed") break;
      }
      const cut = edges.find(({ r }) => box.left < r.left - 1 || box.top < r.top - 1 || box.right > r.right + 1 || box.bottom > r.bottom + 1);
      if (cut) findings.push(`${name} is out of view: past ${cut.what}`);
    }
    return findings;
  });
}

/**
 * Live controls (links and buttons) within `within` whose label or icon lies under a fade that a
 * scrolling box draws along an edge that hides content: washed out, they look disabled. One
 * finding per control and fade.
 */
export async function controlsUnderFades(page, within) {
  return page.evaluate((within) => {
    const scope = document.querySelector(within);
    if (!scope) return [`nothing matches ${within}`];
    const shown = (el) => el.checkVisibility({ visibilityProperty: true, opacityProperty: true });
    const fades = [...scope.querySelectorAll("[data-scroll-fade]")].filter(shown);
    const findings = [];
    for (const control of scope.querySelectorAll("a, button")) {
      if (!shown(control) || control.matches(":disabled")) continue;
      // What makes it look live: its text and its icons.
      const parts = [...control.querySelectorAll("svg")].map((icon) => icon.getBoundingClientRect());
      const texts = document.createTreeWalker(control, NodeFilter.SHOW_TEXT);
      for (let t = texts.nextNode(); t; t = texts.nextNode()) {
        if (!t.textContent.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(t);
        parts.push(...range.getClientRects());
      }
      for (const fade of fades) {
        const f = fade.getBoundingClientRect();
        const under = parts.some(
          (r) => Math.min(r.right, f.right) - Math.max(r.left, f.left) > 1 && Math.min(r.bottom, f.bottom) - Math.max(r.top, f.top) > 1,
        );
        const name = control.textContent.trim() || control.getAttribute("aria-label") || control.getAttribute("title");
        if (under) findings.push(`“${name}” lies under the fade along the ${fade.dataset.scrollFade} edge`);
      }
    }
    return findings;
  }, within);
}

/** Until a box that may be scrolling smoothly has come to rest. */
export async function scrollSettled(locator) {
  await locator.evaluate(
    (el) =>
      new Promise((resolve) => {
        let last = -1;
        let still = 0;
        const look = () => {
          still = el.scrollTop === last ? still + 1 : 0;
          last = el.scrollTop;
          if (still >= 3) resolve();
          else requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      }),
  );
}

/** Whether two elements' boxes share more than a pixel each way. */
export async function overlapping(a, b) {
  const [ra, rb] = await Promise.all([a.boundingBox(), b.boundingBox()]);
  if (!ra || !rb) return false;
  const x = Math.min(ra.x + ra.width, rb.x + rb.width) - Math.max(ra.x, rb.x);
  const y = Math.min(ra.y + ra.height, rb.y + rb.height) - Math.max(ra.y, rb.y);
  return x > 1 && y > 1;
}

/** Saves a screenshot under LAYOUT_SHOTS_DIR and returns its path. */
export async function layoutShot(page, name) {
  mkdirSync(LAYOUT_SHOTS_DIR, { recursive: true });
  const file = path.join(LAYOUT_SHOTS_DIR, `${name.replace(/[^a-z0-9.-]+/gi, "-")}.png`);
  await page.screenshot({ path: file });
  return file;
}
