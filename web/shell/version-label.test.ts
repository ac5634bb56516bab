import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost, removeFakeHost } from "@/lib/testing/fake-host";
import { getAppVersionLabel } from "./version-label";

afterEach(removeFakeHost);

describe("getAppVersionLabel", () => {
  it.each([
    [{ version: "0.1.21", buildNumber: null }, "0.1.21+260611214742"],
    [{ version: " 0.1.21 ", buildNumber: " 42 " }, "0.1.21+42"],
    [{ version: "0.1.21", buildNumber: "  " }, "0.1.21"],
    [{ version: "  ", buildNumber: "42" }, null],
  ])("metadata %j gives %j", async (metadata, label) => {
    installFakeHost().respond("get_app_metadata", () => metadata);
    await expect(getAppVersionLabel()).resolves.toBe(label);
  });

  it("gives null when the command fails or outside the host", async () => {
    await expect(getAppVersionLabel()).resolves.toBeNull();
    installFakeHost().respond("get_app_metadata", () => {
      throw "Command get_app_metadata not found";
    });
    await expect(getAppVersionLabel()).resolves.toBeNull();
  });
});
