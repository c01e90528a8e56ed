import { act, render, screen } from "@testing-library/react";
import { useState } from "react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

let skeletonRenders = 0;
vi.mock("../kit", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../kit")>()),
  PageSkeleton: ({ layout }: { layout: string }) => {
    skeletonRenders += 1;
    return <p>skeleton {layout}</p>;
  },
  FullPageSkeleton: () => <p>skeleton welcome</p>,
}));

const { lazyPage } = await import("./lazyPage");
const { REVEAL_DELAY_MS } = await import("./RouteReveal");

/** Lets timers up to `ms` and the promises they start run. */
async function pass(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function showAt(element: React.ReactNode) {
  render(<RouterProvider router={createMemoryRouter([{ path: "/", element }], { initialEntries: ["/"] })} />);
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("lazy pages behind the skeleton", () => {
  it("shows an account page whose module arrived in time right when the skeleton's time is up", async () => {
    const loader = vi.fn(async () => ({ SignIn: () => <p>the form</p> }));
    showAt(lazyPage(loader, "SignIn", "auth"));
    expect(loader).toHaveBeenCalledTimes(1);
    await pass(REVEAL_DELAY_MS - 1);
    expect(screen.getByText("skeleton auth")).toBeTruthy();
    expect(screen.queryByText("the form")).toBeNull();
    // The page does not suspend once more on a module already in: a browser
    // holds a suspended boundary's content back for a while after its fallback.
    const before = skeletonRenders;
    await pass(1);
    expect(skeletonRenders).toBe(before);
    expect(screen.getByText("the form")).toBeTruthy();
    expect(screen.queryByText("skeleton auth")).toBeNull();
  });

  it("keeps the skeleton up for a module that arrives late, then shows the page", async () => {
    let arrive!: () => void;
    const loader = () =>
      new Promise<{ Slow: () => React.JSX.Element }>((resolve) => (arrive = () => resolve({ Slow: () => <p>slow page</p> })));
    showAt(lazyPage(loader, "Slow", "auth"));
    await pass(2000);
    expect(screen.getByText("skeleton auth")).toBeTruthy();
    arrive();
    await pass(1000);
    expect(screen.getByText("slow page")).toBeTruthy();
  });

  it("never remounts a page mounted before its module arrived when the frame around it renders again", async () => {
    let arrive!: () => void;
    function Counter() {
      const [n, setN] = useState(0);
      return <button onClick={() => setN(n + 1)}>clicked {n}</button>;
    }
    const loader = () => new Promise<{ Counter: typeof Counter }>((resolve) => (arrive = () => resolve({ Counter })));
    const page = lazyPage(loader, "Counter", "journal");
    let rerender!: () => void;
    function Frame() {
      const [, setTick] = useState(0);
      rerender = () => setTick((t) => t + 1);
      return page;
    }
    showAt(<Frame />);
    arrive();
    await pass(REVEAL_DELAY_MS);
    await act(async () => screen.getByText("clicked 0").click());
    expect(screen.getByText("clicked 1")).toBeTruthy();
    act(() => rerender());
    expect(screen.getByText("clicked 1")).toBeTruthy();
  });
});
