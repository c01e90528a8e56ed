import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { Blob } from "node:buffer";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { native } from "../ai/testing/fakeNative";

vi.mock("../shell/bridge", async () => (await import("../ai/testing/fakeNative")).bridgeModule);

import { commandAnswered, connectionLostText, isConnectionLost } from "../shell/hostAnswers";
import { I18nProvider } from "../shell/i18n/i18n";
import { PairProvider } from "../shell/pairs";
import { ImportModal } from "./ImportModal";

// One day of H1 bars, named with its pair and timeframe.
const HEADER = "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>";
const ROWS = Array.from({ length: 12 }, (_, hour) => `2024.03.12\t${String(hour).padStart(2, "0")}:00\t2150.1\t2152.3\t2149.8\t2151.0\t120`);
// jsdom's Blob cannot hand its bytes back; Node's can.
const FILE = Object.assign(new Blob([[HEADER, ...ROWS].join("\n")]), { name: "XAUUSD_H1_2024.csv" }) as unknown as File;

const nothing = () => undefined;
const button = () => screen.getByTestId("import-candles") as HTMLButtonElement;
const storedReads = () => native.calls.filter((call) => String(call.args.query ?? "").includes("FROM candles WHERE symbol"));
const renderModal = () =>
  render(
    <I18nProvider>
      <PairProvider>
        <ImportModal file={FILE} zone="us-dst" defaultSymbol="EURUSD" onZoneChange={async () => undefined} onZoneStale={nothing} onClose={nothing} onImported={nothing} />
      </PairProvider>
    </I18nProvider>,
  );

beforeEach(() => native.reset());
afterEach(cleanup);

it("reads the stored candles again once the host answers, when the read never reached it, and then lets the import go", async () => {
  let reachable = false;
  native.selects.push((query) => {
    if (!query.includes("FROM candles WHERE symbol")) return undefined;
    if (!reachable) throw connectionLostText();
    return [{ list: null }];
  });
  renderModal();
  await screen.findByText(/^Lost the connection to Fern Quill/);
  expect(button().disabled).toBe(true);
  await act(async () => new Promise((resolve) => setTimeout(resolve, 50)));
  expect(storedReads()).toHaveLength(1);

  reachable = true;
  await act(async () => commandAnswered());
  await waitFor(() => expect(button().disabled).toBe(false));
  expect(button().textContent).toBe("Import 12 candles");
  expect(storedReads()).toHaveLength(2);
  expect(screen.queryByText(/^Lost the connection to Fern Quill/)).toBeNull();
});

// An import that fails: the words that the connection was lost go once the
// host answers and the dialog can import again; any other failure stays said.
it.each([
  { failure: "the connection was lost", error: () => connectionLostText(), stays: false },
  { failure: "the import was refused", error: () => "injected failure", stays: true },
])("after an import fails because $failure, the dialog can import again once the host answers", async ({ error, stays }) => {
  let reachable = true;
  native.selects.push((query) => {
    if (!query.includes("FROM candles WHERE symbol")) return undefined;
    if (!reachable) throw connectionLostText();
    return [{ list: null }];
  });
  native.handlers.set("candle_job_begin", () => {
    reachable = !isConnectionLost(error());
    throw error();
  });
  renderModal();
  await waitFor(() => expect(button().disabled).toBe(false));
  await act(async () => button().click());
  await screen.findByText(error());
  if (!reachable) {
    // Nothing answers meanwhile: which candles are new cannot be said.
    await waitFor(() => expect(storedReads()).toHaveLength(2));
    expect(button().disabled).toBe(true);
    reachable = true;
    await act(async () => commandAnswered());
  }
  await waitFor(() => expect(button().disabled).toBe(false));
  expect(button().textContent).toBe("Import 12 candles");
  expect(screen.queryByText(error()) !== null).toBe(stays);
});
