import { currencyTable } from "../currency-table";

// Numbers, currencies, units and file sizes.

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

export function prettyFileSize(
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

export function prettyNumber(
  first: number | null | undefined | ({ value?: number | null } & NumberOptions),
  second?: NumberOptions,
): string {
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

export function prettyCurrency(
  first: number | null | undefined | ({ value?: number | null } & CurrencyOptions),
  second?: CurrencyOptions,
): string {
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

export function prettyUnit(first: number | null | undefined | ({ value?: number | null } & UnitOptions), second?: UnitOptions): string {
  const [value, { unit, unitDisplay = "short", locale = "en-US", notation = "standard", fallback = "0", ...rest }] =
    valueAndOptions<UnitOptions>(first, second);
  if (value === null || value === undefined || !unit) return fallback;
  return new Intl.NumberFormat(locale, { style: "unit", unit, unitDisplay, notation, ...rest }).format(value);
}

export function formatNumber(
  cents: number,
  currency: string,
  options: { locale?: string; style?: "currency" | "decimal"; minimumFractionDigits?: number } = {},
): string {
  const { locale = "en-US", style = "currency", minimumFractionDigits = 0 } = options;
  return new Intl.NumberFormat(locale, {
    style,
    ...(style === "currency" ? { currency: currency.toUpperCase() } : {}),
    minimumFractionDigits,
  }).format(cents / 100);
}

const CURRENCY_SYMBOLS: Record<string, string> = {
  USD: "$",
  EUR: "€",
  GBP: "£",
  JPY: "¥",
  CNY: "¥",
  INR: "₹",
  CAD: "$",
  AUD: "$",
  CHF: "CHF",
  SEK: "kr",
  NZD: "$",
};

export function getCurrencySymbol(code: string, fallback = "$"): string {
  return CURRENCY_SYMBOLS[code.toUpperCase()] ?? fallback;
}
