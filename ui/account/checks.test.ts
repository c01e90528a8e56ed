import { describe, expect, it } from "vitest";
import { accountErrorMessage, errorCode } from "./api";
import { codeDigits, emailValid, formatCountdown, passwordStrength } from "./checks";
import { fillFrom, setDigit } from "./CodeInput";
import { confirmWordMatches } from "./AccountCard";

describe("sign-in checks", () => {
  it.each([
    ["", 0],
    ["abcdefg", 1],
    ["abcdefgh", 2],
    ["abcdefg1", 3],
    ["abcdefg1!", 4],
    ["abcdef123456", 4],
    ["ábcdéfg1", 3],
  ])("strength of %j is %i", (password, strength) => {
    expect(passwordStrength(password)).toBe(strength);
  });

  it("checks e-mail form after trimming", () => {
    expect(emailValid("  a@b.co ")).toBe(true);
    expect(emailValid("a@bco")).toBe(false);
    expect(emailValid("a b@c.de")).toBe(false);
  });

  it("reads code digits and counts down", () => {
    expect(codeDigits("12-34 56 78")).toBe("123456");
    expect(formatCountdown(60)).toBe("1:00");
    expect(formatCountdown(7)).toBe("0:07");
  });

  it("fills the code boxes", () => {
    expect(setDigit("12", 2, "3")).toBe("123");
    expect(setDigit("12345", 1, "")).toBe("1345");
    expect(fillFrom("123", 1, "29")).toBe("19");
    expect(fillFrom("", 3, "ab123456cd")).toBe("123456");
  });

  it("matches the confirm word trimmed and in any case", () => {
    expect(confirmWordMatches("  delete ", "DELETE")).toBe(true);
    expect(confirmWordMatches("deletee", "DELETE")).toBe(false);
  });
});

describe("account error texts", () => {
  it("uses the code's text, and the server text for anything else", () => {
    expect(accountErrorMessage({ code: "invalidCredentials", message: "x" })).toBe(
      "Email or password is incorrect. Check them, or reset your password.",
    );
    expect(errorCode("plain text")).toBe("server");
    expect(accountErrorMessage("plain text")).toBe("Something went wrong on our side. Please try again.");
    expect(accountErrorMessage({ code: "cancelled" })).toBe("Something went wrong on our side. Please try again.");
  });
});
