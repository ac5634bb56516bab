// Merging plain records.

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

export function deepMerge<T extends Record<string, unknown>>(...records: Array<Partial<T> | undefined>): T {
  return records.reduce<unknown>((merged, record) => mergeTwo(merged, record), {}) as T;
}
