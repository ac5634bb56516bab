import type { Node as PMNode } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import { parseMarkdown, serializeMarkdown } from "./index";
import { roundTrips } from "./testing/round-trips";

const ORIGIN = "pennova-app://localhost";
const write = (node: PMNode) => serializeMarkdown(node, { origin: ORIGIN });

describe("note format round trip", () => {
  it.each(roundTrips)("%s", (_name, document, text, readBack) => {
    expect(write(document)).toBe(text);
    expect(parseMarkdown(text).toJSON()).toEqual((readBack ?? document).toJSON());
  });
});
