// The pure checks of the sign-in forms and the resend countdown.
import { useCallback, useEffect, useState } from "react";

export function passwordStrength(password: string): 0 | 1 | 2 | 3 | 4 {
  if (password === "") return 0;
  if ([...password].length < 8) return 1;
  if (!/\p{L}/u.test(password) || !/[0-9]/.test(password)) return 2;
  if (/[^\p{L}0-9]/u.test(password) || [...password].length >= 12) return 4;
  return 3;
}

export const passwordOk = (password: string): boolean => passwordStrength(password) >= 3;

export const emailValid = (text: string): boolean => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text.trim());

export const RESEND_WAIT_S = 60;

export const codeDigits = (text: string): string => text.replace(/[^0-9]/g, "").slice(0, 6);

export function formatCountdown(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

export function useCountdown(start: number): { left: number; restart: () => void } {
  const [left, setLeft] = useState(start);
  useEffect(() => {
    if (left <= 0) return;
    const timer = setTimeout(() => setLeft((n) => n - 1), 1000);
    return () => clearTimeout(timer);
  }, [left]);
  const restart = useCallback(() => setLeft(start), [start]);
  return { left, restart };
}
