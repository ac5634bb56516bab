import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/**
 * Joins class values (texts, numbers, lists, records of flags; falsy values
 * drop out) and resolves conflicting utility classes so that the later class
 * wins for the same property under the same conditions. tailwind-merge keeps
 * an LRU cache keyed by the joined string, so repeated renders are cheap.
 */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

export type { ClassValue };
