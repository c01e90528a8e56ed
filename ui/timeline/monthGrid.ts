// The days of a month calendar: whole weeks, with the neighbouring months' days filling them.
export interface GridDay {
  day: string; // YYYY-MM-DD
  date: number;
  inMonth: boolean;
  weekend: boolean;
}

const pad2 = (n: number): string => String(n).padStart(2, "0");
const isoOf = (d: Date): string => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;

/** `month` is 0-based; `weekStart` 0 = Sunday, 1 = Monday. */
export function monthGrid(year: number, month: number, weekStart: 0 | 1): GridDay[][] {
  const first = new Date(year, month, 1);
  const lead = (first.getDay() - weekStart + 7) % 7;
  const daysInMonth = new Date(year, month + 1, 0).getDate();
  const weeks = Math.ceil((lead + daysInMonth) / 7);
  const grid: GridDay[][] = [];
  for (let w = 0; w < weeks; w++) {
    const week: GridDay[] = [];
    for (let i = 0; i < 7; i++) {
      const d = new Date(year, month, 1 - lead + w * 7 + i);
      week.push({ day: isoOf(d), date: d.getDate(), inMonth: d.getMonth() === month, weekend: d.getDay() === 0 || d.getDay() === 6 });
    }
    grid.push(week);
  }
  return grid;
}

export const todayIso = (now: Date = new Date()): string => isoOf(now);
