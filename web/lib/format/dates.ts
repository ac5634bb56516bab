// Dates and times for people: English, in local time.

const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

const short = (name: string) => name.slice(0, 3);

const pad2 = (n: number) => String(n).padStart(2, "0");

const DAY_MS = 86_400_000;

function startOfDay(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}

function calendarDayOffset(date: Date, now: Date): number {
  const a = startOfDay(date);
  const b = startOfDay(now);
  return Math.round((a.getTime() - b.getTime()) / DAY_MS);
}

function ordinal(day: number): string {
  const tens = day % 100;
  if (tens >= 11 && tens <= 13) return `${day}th`;
  return `${day}${{ 1: "st", 2: "nd", 3: "rd" }[day % 10] ?? "th"}`;
}

function hour12(date: Date): number {
  return date.getHours() % 12 === 0 ? 12 : date.getHours() % 12;
}

const meridiem = (date: Date) => (date.getHours() < 12 ? "AM" : "PM");

function toDate(value: unknown): Date | null {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  if (typeof value === "string") {
    const date = new Date(value);
    return Number.isNaN(date.getTime()) ? null : date;
  }
  return null;
}

export interface PrettyDateOptions {
  relativeWithinHours?: number;
  relativeWithinMinutes?: number;
}

const positive = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n) && n > 0;

export function prettyDate(value: string | Date, withTime = false, options: PrettyDateOptions = {}): string {
  const date = toDate(value);
  if (!date) return "Invalid date";
  const now = new Date();
  const { relativeWithinHours, relativeWithinMinutes = 60 } = options;

  if (positive(relativeWithinHours)) {
    const delta = date.getTime() - now.getTime();
    const minutes = Math.floor(Math.abs(delta) / 60_000);
    const hours = Math.floor(minutes / 60);
    if (hours <= relativeWithinHours && delta !== 0) {
      const [amount, unit] =
        positive(relativeWithinMinutes) && minutes <= relativeWithinMinutes ? [Math.max(minutes, 1), "m"] : [Math.max(hours, 1), "h"];
      return delta < 0 ? `${amount}${unit} ago` : `In ${amount}${unit}`;
    }
  }

  const time = withTime ? `${hour12(date)}:${pad2(date.getMinutes())} ${meridiem(date)}` : "";
  const offset = calendarDayOffset(date, now);
  const weekStart = new Date(now.getFullYear(), now.getMonth(), now.getDate() - now.getDay());
  const nextWeekStart = new Date(weekStart.getFullYear(), weekStart.getMonth(), weekStart.getDate() + 7);
  let day: string;
  if (offset === 1) day = "Tomorrow";
  else if (offset === 0) day = "Today";
  else if (offset === -1) day = "Yesterday";
  else if (date >= weekStart && date < nextWeekStart) day = WEEKDAYS[date.getDay()];
  else if (date.getFullYear() === now.getFullYear()) day = `${short(MONTHS[date.getMonth()])} ${ordinal(date.getDate())}`;
  else day = `${short(MONTHS[date.getMonth()])} ${date.getDate()}, ${date.getFullYear()}`;
  return time ? `${day} ${time}` : day;
}

export function prettyTimeStamp(): string {
  const now = new Date();
  return [
    short(WEEKDAYS[now.getDay()]).toLowerCase(),
    pad2(now.getDate()),
    short(MONTHS[now.getMonth()]).toLowerCase(),
    now.getFullYear(),
    pad2(hour12(now)),
    `${pad2(now.getMinutes())}${meridiem(now)}`,
  ].join("-");
}

type DatePart = "dd" | "mm" | "yy" | "yyyy" | "dayName" | "monthName" | "h" | "m" | "s";

const DATE_PRESETS: Record<string, DatePart[]> = {
  common: ["dd", "monthName", "yyyy"],
  commonWithTime: ["dd", "monthName", "yyyy", "h", "m", "s"],
};

export function formatDate(date: Date, format: DatePart[] | "common" | "commonWithTime", separator = " "): string {
  const parts = typeof format === "string" ? DATE_PRESETS[format] : format;
  const value: Record<DatePart, string> = {
    dd: pad2(date.getDate()),
    mm: pad2(date.getMonth() + 1),
    yy: String(date.getFullYear()).slice(-2),
    yyyy: String(date.getFullYear()),
    dayName: WEEKDAYS[date.getDay()],
    monthName: MONTHS[date.getMonth()],
    h: pad2(date.getHours()),
    m: pad2(date.getMinutes()),
    s: pad2(date.getSeconds()),
  };
  return parts.map((part) => value[part] ?? "").join(separator);
}

export function subtractDays(date: Date, days: number): Date {
  const result = new Date(date);
  result.setDate(result.getDate() - days);
  return result;
}

export function stringToDate(text = ""): Date {
  return new Date(text);
}

export function dateToString(date?: Date | null): string {
  return date ? date.toISOString().slice(0, 10) : "";
}

export function generateTestEmail({ prefix, domain = "example.com" }: { prefix?: string; domain?: string } = {}): string {
  const now = new Date();
  const stamp = [
    short(WEEKDAYS[now.getDay()]).toLowerCase(),
    short(MONTHS[now.getMonth()]).toLowerCase(),
    now.getFullYear(),
    pad2(hour12(now)),
    pad2(now.getMinutes()),
    meridiem(now),
  ].join("_");
  return `${prefix ? `${prefix}_` : ""}${stamp}@${domain}`;
}
