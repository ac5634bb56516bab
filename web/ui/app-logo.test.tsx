import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { AppLogo } from "./app-logo";

describe("AppLogo", () => {
  it("holds the dark mark for light pages and the white mark for dark pages", () => {
    // The order of the given classes is part of what is tested.
    // prettier-ignore
    const { container } = render(<AppLogo className="justify-start mt-4" />);
    const box = container.firstElementChild!;
    expect(box.className).toBe("flex items-center justify-start mt-4");
    const [dark, light] = Array.from(box.querySelectorAll("img"));
    expect([dark.getAttribute("src"), light.getAttribute("src")]).toEqual(["/icon-dark.svg", "/icon-light.svg"]);
    for (const img of [dark, light]) {
      expect(img).toHaveAttribute("alt", "App logo");
      expect(img).toHaveAttribute("width", "65");
      expect(img).toHaveAttribute("height", "65");
    }
    expect(dark.className).toContain("dark:hidden");
    expect(light.className.split(" ")).toEqual(expect.arrayContaining(["hidden", "dark:block"]));
  });
});
