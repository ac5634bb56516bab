import { z } from "zod";

// Checks of user-entered values.

export function getDomainFromEmail(address: string): string {
  if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(address)) throw new Error("Invalid email address");
  return address.split("@")[1];
}

const filled = (value: unknown) => value !== null && value !== undefined && value !== "";

export const isValidString = (value: unknown) => z.string().safeParse(value).success;

export const isValidEmail = (value: unknown) => filled(value) && z.email().safeParse(value).success;

export const isValidUrl = (value: unknown) => filled(value) && z.url().safeParse(value).success;

export const isValidDate = (value: unknown) => filled(value) && z.iso.datetime({ offset: true }).safeParse(value).success;
