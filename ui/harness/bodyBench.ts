// bench/window-body: a batch of about 20 MB written turn by turn, as a zone
// change of a large journal writes its one transaction, then sent, timed in
// the host's own web view. Two roads in the same page: the product's (each
// turn sealed into a Blob, whose bytes the bridge hands over) and the one text
// the window used to send (each turn joined, all joined at the end).
import { dbTransaction, getDb, settingStatement, statementText, TransactionWriter } from "../journal/db";
import { invoke, JsonArgs } from "../shell/bridge";
import { holdMeter } from "./holdMeter";

export interface BodyBenchOrder {
  megabytes: number;
  turns: number;
  rounds: number;
}

const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

interface Held {
  longestMs: number; // the longest hold of the whole road
  buildMs: number; // the longest hold while the batch was written
  sendMs: number; // the longest hold from its send to its answer
  totalMs: number;
}

/** The longest holds of the page while `run` ran, before and after it calls `sending`. */
async function held(run: (sending: () => void) => Promise<void>): Promise<Held> {
  const meter = holdMeter(10);
  let buildMs = 0;
  const start = performance.now();
  await run(() => (buildMs = meter.take()));
  const totalMs = Math.round(performance.now() - start);
  const sendMs = meter.stop();
  return { longestMs: Math.max(buildMs, sendMs), buildMs, sendMs, totalMs };
}

// The same statement each time: the store does no work that differs between the roads.
const statement = settingStatement("body.bench", "x".repeat(64));

async function blobRoad(order: BodyBenchOrder, perTurn: number, sending: () => void): Promise<void> {
  const writer = new TransactionWriter();
  for (let turn = 0; turn < order.turns; turn++) {
    for (let i = 0; i < perTurn; i++) writer.add(statement);
    writer.seal();
    await nextTurn();
  }
  const body = writer.finish();
  sending();
  await dbTransaction(body);
}

async function textRoad(order: BodyBenchOrder, perTurn: number, sending: () => void): Promise<void> {
  const sealed: string[] = [];
  let count = 0;
  for (let turn = 0; turn < order.turns; turn++) {
    const open: string[] = [];
    for (let i = 0; i < perTurn; i++) open.push(count++ === 0 ? statementText(statement) : `,${statementText(statement)}`);
    sealed.push(open.join(""));
    await nextTurn();
  }
  const body = new JsonArgs(['{"statements":[', ...sealed, "]}"].join(""));
  sending();
  await invoke("db_transaction", body);
}

export async function runBodyBench(order: BodyBenchOrder): Promise<void> {
  try {
    // Both roads write for the journal the page opened: it opens it first, as the app's pages do.
    await getDb();
    const perTurn = Math.ceil((order.megabytes * 1024 * 1024) / (statementText(statement).length + 1) / order.turns);
    const rounds: Record<string, Held[]> = { blob: [], text: [] };
    for (let round = 0; round < order.rounds; round++) {
      rounds.text.push(await held((sending) => textRoad(order, perTurn, sending)));
      rounds.blob.push(await held((sending) => blobRoad(order, perTurn, sending)));
    }
    const statements = perTurn * order.turns;
    const bytes = statements * (statementText(statement).length + 1) + 16;
    console.log(`BODY BENCH OK ${JSON.stringify({ statements, bytes, rounds })}`);
  } catch (error) {
    console.log(`BODY BENCH FAILED ${error instanceof Error ? error.message : String(error)}`);
  }
}
