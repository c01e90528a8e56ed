import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

vi.mock("../../journal/db", () => ({ getSetting: vi.fn(async () => null), setSetting: vi.fn(async () => undefined) }));

import { I18nProvider } from "../i18n/i18n";
import { Input } from "./Field";
import { ScrollX, ScrollY } from "./ScrollFade";
import { Segmented } from "./Segmented";
import { PageSkeleton } from "./Skeleton";
import { Switch } from "./Switch";
import { useElapsed } from "./useElapsed";
import { useRevealed } from "./useRevealed";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("Segmented", () => {
  it("explains a disabled option, ignores clicks on it and repeats the selected one", () => {
    const onChange = vi.fn();
    render(
      <Segmented
        options={["H1", "H4", "D1"]}
        value="H1"
        onChange={onChange}
        label="Timeframe"
        disabled={(o) => (o === "H4" ? "Needs candles" : o === "D1")}
      />,
    );
    const [h1, h4, d1] = screen.getAllByRole("radio");
    expect(screen.getByRole("radiogroup", { name: "Timeframe" })).toBeTruthy();
    expect(h1.getAttribute("aria-checked")).toBe("true");
    expect(h4.getAttribute("title")).toBe("Needs candles");
    expect(d1.hasAttribute("title")).toBe(false);
    fireEvent.click(h4);
    fireEvent.click(d1);
    fireEvent.click(h1);
    expect(onChange.mock.calls).toEqual([["H1"]]);
  });
});

describe("Switch and Input", () => {
  it("a switch reports the opposite of its state", () => {
    const onChange = vi.fn();
    render(<Switch on onChange={onChange} label="Lock" />);
    const toggle = screen.getByRole("switch", { name: "Lock" });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle);
    expect(onChange).toHaveBeenCalledWith(false);
  });

  it("an invalid input carries the bear border and still focuses primary", () => {
    render(<Input invalid aria-label="entry" />);
    const classes = screen.getByLabelText("entry").className.split(" ");
    expect(classes).toContain("border-bear");
    expect(classes).not.toContain("border-line");
    expect(classes).toContain("focus:border-primary");
  });
});

// The two scrollers, each with its axis: the edges it fades and the sizes that tell what is hidden.
const SCROLLERS = [
  { name: "ScrollX", Scroller: ScrollX, edges: ["left", "right"], offset: "scrollLeft", room: "clientWidth", whole: "scrollWidth" },
  { name: "ScrollY", Scroller: ScrollY, edges: ["top", "bottom"], offset: "scrollTop", room: "clientHeight", whole: "scrollHeight" },
] as const;

describe.each(SCROLLERS)("$name", ({ Scroller, edges: [start, end], offset, room, whole }) => {
  it("fades each edge only while content is hidden past it, as it scrolls and as it resizes", () => {
    const observers: Array<() => void> = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          observers.push(callback);
        }
        observe() {}
        disconnect() {}
      },
    );
    try {
      render(<Scroller data-testid="box">long content</Scroller>);
      const box = screen.getByTestId("box");
      const size: Record<string, number> = { [whole]: 500, [room]: 200, [offset]: 0 };
      for (const key of Object.keys(size)) Object.defineProperty(box, key, { configurable: true, get: () => size[key] });
      const shown = () =>
        [...document.querySelectorAll<HTMLElement>("[data-scroll-fade]")]
          .filter((fade) => fade.className.includes("opacity-100"))
          .map((fade) => fade.dataset.scrollFade);
      // The layout had no size yet: nothing hidden, nothing faded.
      expect(shown()).toEqual([]);
      fireEvent.scroll(box);
      expect(shown()).toEqual([end]);
      size[offset] = 150;
      fireEvent.scroll(box);
      expect(shown()).toEqual([start, end]);
      size[offset] = 300;
      fireEvent.scroll(box);
      expect(shown()).toEqual([start]);
      // A larger window: everything fits.
      size[room] = 500;
      size[offset] = 0;
      act(() => observers.forEach((callback) => callback()));
      expect(shown()).toEqual([]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("ScrollY with a word for what lies below", () => {
  it("shows it only while the bottom edge hides content, and a click scrolls on by most of the room", () => {
    vi.stubGlobal("matchMedia", () => ({ matches: true }));
    try {
      render(
        <ScrollY data-testid="box" moreBelow="More below">
          long content
        </ScrollY>,
      );
      const box = screen.getByTestId("box");
      const size = { scrollHeight: 500, clientHeight: 200, scrollTop: 0 };
      for (const key of Object.keys(size) as Array<keyof typeof size>)
        Object.defineProperty(box, key, { configurable: true, get: () => size[key] });
      const scrollBy = vi.fn();
      box.scrollBy = scrollBy as typeof box.scrollBy;
      const word = () => document.querySelector<HTMLButtonElement>("[data-scroll-more]");
      fireEvent.scroll(box);
      expect(word()?.textContent).toBe("More below");
      fireEvent.click(word()!);
      expect(scrollBy).toHaveBeenCalledWith({ top: 160, behavior: "auto" });
      size.scrollTop = 300;
      fireEvent.scroll(box);
      expect(word()).toBeNull();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("useRevealed", () => {
  it("brings the message into view for each new one, again as the page grows, and no more once the user scrolls", () => {
    const grown: Array<() => void> = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          grown.push(callback);
        }
        observe() {}
        disconnect() {
          grown.length = 0;
        }
      },
    );
    const into = vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(() => undefined);
    try {
      function Page({ shown }: { shown: unknown }) {
        const ref = useRef<HTMLParagraphElement>(null);
        useRevealed(ref, shown);
        return (
          <div style={{ overflowY: "auto" }}>
            <div>
              <p ref={ref}>message</p>
            </div>
          </div>
        );
      }
      const { rerender } = render(<Page shown={null} />);
      rerender(<Page shown={0} />);
      expect(into).not.toHaveBeenCalled();
      rerender(<Page shown={1} />);
      expect(into).toHaveBeenCalledTimes(1);
      // Cards above it load and push it down.
      act(() => grown.forEach((callback) => callback()));
      expect(into).toHaveBeenCalledTimes(2);
      fireEvent.wheel(window);
      act(() => grown.forEach((callback) => callback()));
      expect(into).toHaveBeenCalledTimes(2);
      // The same failure once more, after another action.
      rerender(<Page shown={2} />);
      expect(into).toHaveBeenCalledTimes(3);
    } finally {
      into.mockRestore();
      vi.unstubAllGlobals();
    }
  });
});

describe("useElapsed", () => {
  it("counts whole seconds, never negative, and stops for null", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2025, 0, 1, 12, 0, 0));
    const { result, rerender } = renderHook(({ start }) => useElapsed(start), {
      initialProps: { start: Date.now() - 2900 as number | null },
    });
    expect(result.current).toBe(2);
    act(() => void vi.advanceTimersByTime(1000));
    expect(result.current).toBe(3);
    rerender({ start: Date.now() + 5000 });
    expect(result.current).toBe(0);
    rerender({ start: null });
    expect(result.current).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("PageSkeleton", () => {
  const cases: Array<[string, boolean, boolean]> = [
    ["dashboard", true, true],
    ["auth", false, true],
    ["welcome", false, true],
    ["unknown", true, false],
  ];
  it.each(cases)("%s: action bar %s, body %s", async (layout, actionBar, body) => {
    render(
      <I18nProvider>
        <PageSkeleton layout={layout} />
      </I18nProvider>,
    );
    const status = await screen.findByRole("status");
    expect(status.textContent).toBe("Loading page…");
    const [header, ...rest] = [...status.querySelector("[aria-hidden=true]")!.children];
    expect(header.children).toHaveLength(actionBar ? 2 : 1);
    expect(rest.length > 0).toBe(body);
  });
});
