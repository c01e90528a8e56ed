// Sends command bodies of every form the interface uses through the bridge to
// the host's real commands: Blobs (small, exactly at the host's cap, one byte
// beyond it), a text, and a batch written in slices; each must be answered
// right and the host must live on. The window test, whose host is given a
// small cap, reads the report line.
import { dbTransaction, getDb, getSetting, settingStatement, TransactionWriter } from "../journal/db";
import { invoke, JsonArgs } from "../shell/bridge";

type Body = "blob" | "text";

/** A select of one bound text's length and tail, sent as a JSON body of exactly `size` bytes. */
async function selectOfSize(db: string, size: number, form: Body): Promise<void> {
  const head = `{"db":${JSON.stringify(db)},"query":"SELECT length($1) AS n, substr($1, -3) AS tail","values":["`;
  const tail = 'end"]}';
  const filler = size - head.length - tail.length;
  const parts = [head, "x".repeat(filler), tail];
  const body = form === "blob" ? new Blob(parts, { type: "application/json" }) : parts.join("");
  if (body instanceof Blob && body.size !== size) throw new Error(`built ${body.size} bytes, not ${size}`);
  const rows = await invoke<{ n: number; tail: string }[]>("plugin:sql|select", new JsonArgs(body));
  const got = JSON.stringify(rows);
  if (got !== JSON.stringify([{ n: filler + 3, tail: "end" }])) throw new Error(`a ${size}-byte ${form} came back as ${got}`);
}

async function refused(send: Promise<unknown>): Promise<string> {
  try {
    await send;
  } catch (error) {
    return String(error);
  }
  throw new Error("was taken");
}

/** The road of a large zone change: one transaction written turn by turn. */
async function batchInSlices(): Promise<void> {
  const writer = new TransactionWriter();
  const value = "y".repeat(100_000);
  for (let i = 0; i < 30; i++) {
    writer.add(settingStatement(`body.check.${i}`, `${i}:${value}`));
    if (i % 10 === 9) writer.seal();
  }
  const ids = await dbTransaction(writer.finish());
  if (ids.length !== 30) throw new Error(`the batch answered ${ids.length} ids`);
  const last = await getSetting("body.check.29");
  if (last !== `29:${value}`) throw new Error(`the batch stored ${last?.slice(0, 40)}`);
}

export async function runBodySelfCheck(cap: number): Promise<void> {
  const passed: string[] = [];
  const step = async (name: string, run: () => Promise<void>) => {
    try {
      await run();
    } catch (error) {
      throw new Error(`${name}: ${error instanceof Error ? error.message : String(error)}`);
    }
    passed.push(name);
  };
  try {
    const db = (await getDb()).path;
    await step("small blob", () => selectOfSize(db, 1000, "blob"));
    await step("text", () => selectOfSize(db, 200_000, "text"));
    await step("blob at the cap", () => selectOfSize(db, cap, "blob"));
    await step("blob over the cap", async () => {
      const answer = await refused(selectOfSize(db, cap + 1, "blob"));
      if (answer !== "Request body too large") throw new Error(`answered ${answer}`);
    });
    await step("batch in slices", batchInSlices);
    await step("later command", () => selectOfSize(db, 1000, "text"));
    console.log(`BODY SELF-CHECK OK ${JSON.stringify(passed)}`);
  } catch (error) {
    console.log(`BODY SELF-CHECK FAILED ${error instanceof Error ? error.message : String(error)}`);
  }
}
