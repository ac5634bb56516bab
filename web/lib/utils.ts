import { z } from "zod";
import { currencyTable } from "./currency-table";

// General formatting helpers. Dates and times are English, in local time.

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

function prettyDate(value: string | Date, withTime = false, options: PrettyDateOptions = {}): string {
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

function prettyTimeStamp(): string {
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

// Rounds half away from zero at the given number of decimals without the
// binary-fraction surprises of toFixed (1.005 -> 1.01).
function roundHalfUp(value: number, decimals: number): number {
  return Number(`${Math.round(Number(`${value}e${decimals}`))}e-${decimals}`);
}

const FILE_UNITS: Array<[string, number, number]> = [
  ["TB", 1024 ** 4, 2],
  ["GB", 1024 ** 3, 2],
  ["MB", 1024 ** 2, 1],
  ["KB", 1024, 1],
];

function prettyFileSize(
  size: number | null | undefined,
  { decimals, compact = true, fallback = "0 bytes" }: { decimals?: number; compact?: boolean; fallback?: string } = {},
): string {
  if (typeof size !== "number" || !Number.isFinite(size) || size < 0) return fallback;
  const unit = FILE_UNITS.find(([, bytes]) => size >= bytes);
  if (!unit) {
    const bytes = Math.round(size);
    return bytes === 1 ? "1 byte" : `${bytes} bytes`;
  }
  const [name, bytes, defaultDecimals] = unit;
  const digits = decimals ?? defaultDecimals;
  let text = roundHalfUp(size / bytes, digits).toFixed(digits);
  if (compact && text.includes(".")) text = text.replace(/0+$/, "").replace(/\.$/, "");
  return `${text} ${name}`;
}

export interface PrettyTextOptions {
  formatCamelCase?: boolean;
  formatSnakeCase?: boolean;
  formatKebabCase?: boolean;
  formatPascalCase?: boolean;
  titleCase?: boolean;
  sentenceCase?: boolean;
  acronymPreservation?: boolean;
}

function prettyText(text: string | null | undefined, options: PrettyTextOptions = {}): string {
  const {
    formatCamelCase = true,
    formatSnakeCase = true,
    formatKebabCase = true,
    formatPascalCase = true,
    titleCase = false,
    sentenceCase = true,
    acronymPreservation = true,
  } = options;
  if (!text) return "";
  let result = text;
  if (formatSnakeCase) result = result.replace(/_+/g, " ");
  if (formatKebabCase) result = result.replace(/-+/g, " ");
  if (formatCamelCase || formatPascalCase) {
    result = result.replace(/([a-z0-9])([A-Z])/g, "$1 $2").replace(/([A-Z]+)([A-Z][a-z])/g, "$1 $2");
  }
  result = result.replace(/\s+/g, " ").trim();
  if (result === "") return "";
  if (titleCase) {
    return result
      .split(" ")
      .map((word) =>
        acronymPreservation && word.length >= 2 && /^[A-Z0-9]+$/.test(word)
          ? word
          : word.charAt(0).toUpperCase() + word.slice(1).toLowerCase(),
      )
      .join(" ");
  }
  if (sentenceCase) return result.charAt(0).toUpperCase() + result.slice(1);
  return result;
}

function pathOf(address: string): string {
  const path = address.split("?")[0].split("#")[0].replace(/\/+$/, "");
  return path === "" ? "/" : path;
}

function isCurrentPath(current: string, target: string): boolean {
  return pathOf(current) === pathOf(target);
}

function isPartOfCurrentPath(current: string, base: string): boolean {
  const c = pathOf(current);
  const b = pathOf(base);
  if (b === "/") return c === "/";
  return c === b || c.startsWith(`${b}/`);
}

function capitalizeFirstLetter(text: string): string {
  return text ? text.charAt(0).toUpperCase() + text.slice(1) : text;
}

function generateExcerpt(text: string): string {
  return text.replace(/<[^>]*(>|$)/g, "").replace(/\s+/g, " ").trim().slice(0, 200);
}

// A value given alone, or an options record holding it under `value`.
function valueAndOptions<O extends object>(first: unknown, second?: O): [number | null | undefined, O] {
  if (first !== null && typeof first === "object") {
    const { value, ...rest } = first as { value?: number | null } & O;
    return [value, rest as unknown as O];
  }
  return [first as number | null | undefined, (second ?? {}) as O];
}

interface NumberOptions {
  locale?: string;
  notation?: Intl.NumberFormatOptions["notation"];
  minimumFractionDigits?: number;
  maximumFractionDigits?: number;
  signDisplay?: Intl.NumberFormatOptions["signDisplay"];
  fallback?: string;
}

function prettyNumber(first: number | null | undefined | ({ value?: number | null } & NumberOptions), second?: NumberOptions): string {
  const [value, { locale = "en-US", notation = "standard", fallback = "0", ...rest }] = valueAndOptions<NumberOptions>(first, second);
  if (value === null || value === undefined) return fallback;
  return new Intl.NumberFormat(locale, { notation, ...rest }).format(value);
}

interface CurrencyOptions {
  currency?: string;
  locale?: string;
  fromCents?: boolean;
  displayCurrency?: "symbol" | "code" | "name";
  decimalPlaces?: number | "all" | "none";
  round?: boolean;
}

function prettyCurrency(first: number | null | undefined | ({ value?: number | null } & CurrencyOptions), second?: CurrencyOptions): string {
  const [value, options] = valueAndOptions<CurrencyOptions>(first, second);
  const currency = (options.currency ?? "USD").toUpperCase();
  const record = currencyTable.find((c) => c.iso_4217_3 === currency);
  const locale = options.locale ?? record?.default_locale ?? "en-US";
  let amount = value ?? 0;
  if (options.fromCents) amount /= 100;
  const places = options.decimalPlaces ?? record?.number_decimals ?? 2;
  const digits = places === "none" ? 0 : places === "all" ? undefined : places;
  if (options.round && places !== "all") amount = roundHalfUp(amount, digits ?? 0);
  return new Intl.NumberFormat(locale, {
    style: "currency",
    currency,
    currencyDisplay: options.displayCurrency ?? "symbol",
    ...(digits === undefined ? {} : { minimumFractionDigits: digits, maximumFractionDigits: digits }),
  }).format(amount);
}

interface UnitOptions extends NumberOptions {
  unit?: string;
  unitDisplay?: "short" | "long" | "narrow";
}

function prettyUnit(first: number | null | undefined | ({ value?: number | null } & UnitOptions), second?: UnitOptions): string {
  const [value, { unit, unitDisplay = "short", locale = "en-US", notation = "standard", fallback = "0", ...rest }] =
    valueAndOptions<UnitOptions>(first, second);
  if (value === null || value === undefined || !unit) return fallback;
  return new Intl.NumberFormat(locale, { style: "unit", unit, unitDisplay, notation, ...rest }).format(value);
}

type DatePart = "dd" | "mm" | "yy" | "yyyy" | "dayName" | "monthName" | "h" | "m" | "s";
const DATE_PRESETS: Record<string, DatePart[]> = {
  common: ["dd", "monthName", "yyyy"],
  commonWithTime: ["dd", "monthName", "yyyy", "h", "m", "s"],
};

function formatDate(date: Date, format: DatePart[] | "common" | "commonWithTime", separator = " "): string {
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

function toKebabCase(text?: string | null): string {
  if (!text) return "";
  return text.trim().toLowerCase().replace(/\s+/g, "-").replace(/[^a-z0-9-]/g, "");
}

function formatNumber(cents: number, currency: string, options: { locale?: string; style?: "currency" | "decimal"; minimumFractionDigits?: number } = {}): string {
  const { locale = "en-US", style = "currency", minimumFractionDigits = 0 } = options;
  return new Intl.NumberFormat(locale, {
    style,
    ...(style === "currency" ? { currency: currency.toUpperCase() } : {}),
    minimumFractionDigits,
  }).format(cents / 100);
}

function randomBytes(count: number): Uint8Array {
  const bytes = new Uint8Array(count);
  crypto.getRandomValues(bytes);
  return bytes;
}

function randomString(size: number): string {
  if (size % 2 !== 0) throw new Error("size must be even");
  return Array.from(randomBytes(size / 2), (b) => b.toString(16).padStart(2, "0")).join("");
}

function generateSlug(text: string): string {
  return text
    .toLowerCase()
    .trim()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

const ALPHANUMERIC = "abcdefghijklmnopqrstuvwxyz0123456789";
const NANOID_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

function randomFrom(alphabet: string, length: number): string {
  return Array.from(randomBytes(length), (b) => alphabet[b % alphabet.length]).join("");
}

function generateRandomEmail(length = 10): string {
  return `${randomFrom(ALPHANUMERIC, length)}@pennova.test`;
}

function nanoid(): string {
  return randomFrom(NANOID_ALPHABET, 10);
}

function csvValue(value: unknown): string {
  if (value === null || value === undefined) return "";
  const text = value instanceof Date ? value.toISOString() : String(value);
  return /[",\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function convertToCsv<Row>({
  data,
  schema,
  headers,
  options = {},
}: {
  data: Row[];
  schema: (row: Row, index: number) => Record<string, unknown>;
  headers?: string[];
  options?: { maxRows?: number };
}): string {
  const rows = data.slice(0, options.maxRows ?? data.length).map(schema);
  if (rows.length === 0) return "";
  const columns = headers ?? Object.keys(rows[0]);
  const lines = [columns.map(csvValue).join(",")];
  rows.forEach((row, index) => {
    const keys = Object.keys(row);
    if (keys.length !== columns.length || keys.some((key, i) => key !== columns[i])) {
      throw new Error(`Row ${index} schema keys differ from headers. Expected [${columns.join(", ")}], got [${keys.join(", ")}].`);
    }
    lines.push(columns.map((column) => csvValue(row[column])).join(","));
  });
  return lines.join("\n");
}

function changeFormat(text?: string | null): string {
  if (!text) return "";
  return text.charAt(0).toUpperCase() + text.slice(1).replace(/[_-]/g, " ");
}

function truncate(text: string, length: number): string {
  return typeof text === "string" && text.length > length ? `${text.slice(0, length)}...` : text;
}

function get2FirstLettersFromString(text?: string | null): string | false {
  if (!text) return "";
  const words = text.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return false;
  return words.length === 1 ? words[0].charAt(0) : words[0].charAt(0) + words[1].charAt(0);
}

function summarizeItems<T>(items: T[], key: keyof T, max?: number): string {
  if (items.length === 0) return "No items";
  const shown = max === undefined || max >= items.length ? items : items.slice(0, max);
  const rest = items.length - shown.length;
  const text = shown.map((item) => String(item[key])).join(", ");
  return rest > 0 ? `${text} + ${rest} other item${rest > 1 ? "s" : ""}` : text;
}

function generateSequence(n: number): number[] {
  return Array.from({ length: Math.max(0, n) }, (_, i) => i + 1);
}

function decodeUrlText(text: string): string {
  return decodeURIComponent(text);
}

function subtractDays(date: Date, days: number): Date {
  const result = new Date(date);
  result.setDate(result.getDate() - days);
  return result;
}

function stringToDate(text = ""): Date {
  return new Date(text);
}

function dateToString(date?: Date | null): string {
  return date ? date.toISOString().slice(0, 10) : "";
}

function splitAndReplace({ path = "", updates = {}, delimiter = "/" }: { path?: string; updates?: Record<number, string>; delimiter?: string }): string {
  const pieces = path.split(delimiter);
  for (const [index, value] of Object.entries(updates)) {
    const i = Number(index);
    if (i < pieces.length) pieces[i] = value;
  }
  return pieces.join(delimiter);
}

function getDomainFromEmail(address: string): string {
  if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(address)) throw new Error("Invalid email address");
  return address.split("@")[1];
}

const filled = (value: unknown) => value !== null && value !== undefined && value !== "";
const isValidString = (value: unknown) => z.string().safeParse(value).success;
const isValidEmail = (value: unknown) => filled(value) && z.email().safeParse(value).success;
const isValidUrl = (value: unknown) => filled(value) && z.url().safeParse(value).success;
const isValidDate = (value: unknown) => filled(value) && z.iso.datetime({ offset: true }).safeParse(value).success;

function generateTestEmail({ prefix, domain = "example.com" }: { prefix?: string; domain?: string } = {}): string {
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

const CURRENCY_SYMBOLS: Record<string, string> = {
  USD: "$", EUR: "€", GBP: "£", JPY: "¥", CNY: "¥", INR: "₹", CAD: "$", AUD: "$", CHF: "CHF", SEK: "kr", NZD: "$",
};

function getCurrencySymbol(code: string, fallback = "$"): string {
  return CURRENCY_SYMBOLS[code.toUpperCase()] ?? fallback;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value) && !(value instanceof Date);
}

function mergeTwo(target: unknown, source: unknown): unknown {
  if (source === undefined) return target;
  if (Array.isArray(source)) {
    const base = Array.isArray(target) ? [...target] : [];
    source.forEach((item, i) => {
      base[i] = mergeTwo(base[i], item);
    });
    return base;
  }
  if (isRecord(source)) {
    const base: Record<string, unknown> = isRecord(target) ? { ...target } : {};
    for (const [key, value] of Object.entries(source)) base[key] = mergeTwo(base[key], value);
    return base;
  }
  return source;
}

function deepMerge<T extends Record<string, unknown>>(...records: Array<Partial<T> | undefined>): T {
  return records.reduce<unknown>((merged, record) => mergeTwo(merged, record), {}) as T;
}

export const utils = {
  prettyDate,
  prettyTimeStamp,
  prettyText,
  prettyFileSize,
  isCurrentPath,
  isPartOfCurrentPath,
  capitalizeFirstLetter,
  generateExcerpt,
  prettyNumber,
  prettyCurrency,
  prettyUnit,
  formatDate,
  toKebabCase,
  formatNumber,
  randomString,
  generateSlug,
  generateRandomEmail,
  nanoid,
  convertToCsv,
  changeFormat,
  truncate,
  get2FirstLettersFromString,
  summarizeItems,
  generateSequence,
  decodeUrlText,
  subtractDays,
  stringToDate,
  dateToString,
  splitAndReplace,
  getDomainFromEmail,
  isValidString,
  isValidEmail,
  isValidUrl,
  isValidDate,
  generateTestEmail,
  getCurrencySymbol,
  deepMerge,
};

export { currencyTable };
