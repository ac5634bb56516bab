// Text shaping: casing, slugs, excerpts, summaries and CSV.

export interface PrettyTextOptions {
  formatCamelCase?: boolean;
  formatSnakeCase?: boolean;
  formatKebabCase?: boolean;
  formatPascalCase?: boolean;
  titleCase?: boolean;
  sentenceCase?: boolean;
  acronymPreservation?: boolean;
}

export function prettyText(text: string | null | undefined, options: PrettyTextOptions = {}): string {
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

export function capitalizeFirstLetter(text: string): string {
  return text ? text.charAt(0).toUpperCase() + text.slice(1) : text;
}

export function generateExcerpt(text: string): string {
  return text
    .replace(/<[^>]*(>|$)/g, "")
    .replace(/\s+/g, " ")
    .trim()
    .slice(0, 200);
}

export function toKebabCase(text?: string | null): string {
  if (!text) return "";
  return text
    .trim()
    .toLowerCase()
    .replace(/\s+/g, "-")
    .replace(/[^a-z0-9-]/g, "");
}

export function generateSlug(text: string): string {
  return text
    .toLowerCase()
    .trim()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

function csvValue(value: unknown): string {
  if (value === null || value === undefined) return "";
  const text = value instanceof Date ? value.toISOString() : String(value);
  return /[",\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function convertToCsv<Row>({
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

export function changeFormat(text?: string | null): string {
  if (!text) return "";
  return text.charAt(0).toUpperCase() + text.slice(1).replace(/[_-]/g, " ");
}

export function truncate(text: string, length: number): string {
  return typeof text === "string" && text.length > length ? `${text.slice(0, length)}...` : text;
}

export function get2FirstLettersFromString(text?: string | null): string | false {
  if (!text) return "";
  const words = text.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return false;
  return words.length === 1 ? words[0].charAt(0) : words[0].charAt(0) + words[1].charAt(0);
}

export function summarizeItems<T>(items: T[], key: keyof T, max?: number): string {
  if (items.length === 0) return "No items";
  const shown = max === undefined || max >= items.length ? items : items.slice(0, max);
  const rest = items.length - shown.length;
  const text = shown.map((item) => String(item[key])).join(", ");
  return rest > 0 ? `${text} + ${rest} other item${rest > 1 ? "s" : ""}` : text;
}

export function decodeUrlText(text: string): string {
  return decodeURIComponent(text);
}

export function splitAndReplace({
  path = "",
  updates = {},
  delimiter = "/",
}: {
  path?: string;
  updates?: Record<number, string>;
  delimiter?: string;
}): string {
  const pieces = path.split(delimiter);
  for (const [index, value] of Object.entries(updates)) {
    const i = Number(index);
    if (i < pieces.length) pieces[i] = value;
  }
  return pieces.join(delimiter);
}
