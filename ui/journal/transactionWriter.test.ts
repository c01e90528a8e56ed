// @vitest-environment node
// Node's Blob, which reads its bytes as the web views do (jsdom's cannot).
import { describe, expect, it } from "vitest";
import { TransactionWriter } from "./db";

describe("TransactionWriter", () => {
  const statement = (i: number, size: number) => ({ sql: "INSERT INTO settings (key, value) VALUES ($1, $2)", values: [`k${i}`, "v".repeat(size)] });
  const bodyText = async (body: string | Blob) => (typeof body === "string" ? body : body.text());

  // An import sends hundreds of small commits: each goes as one text. A zone
  // change of a large journal is bytes, made turn by turn as it is sealed.
  it.each([
    { name: "a small batch, sealed in turns", statements: 30, size: 100, seals: 3, blob: false },
    { name: "a batch past the limit, sealed in turns", statements: 30, size: 50_000, seals: 3, blob: true },
    { name: "a batch past the limit, sealed once", statements: 3, size: 400_000, seals: 0, blob: true },
  ])("$name: the same statements in the body", async ({ statements, size, seals, blob }) => {
    const writer = new TransactionWriter();
    const expected = [];
    for (let i = 0; i < statements; i++) {
      writer.add(statement(i, size));
      expected.push(statement(i, size));
      if (seals > 0 && i % Math.ceil(statements / seals) === 0) writer.seal();
    }
    const body = writer.finish().body;
    expect(body instanceof Blob).toBe(blob);
    expect(JSON.parse(await bodyText(body))).toEqual({ statements: expected });
  });
});
