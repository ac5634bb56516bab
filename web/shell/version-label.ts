import { getAppMetadata } from "@/lib/app";

// Stands in for a build number that the host does not report.
export const fallbackBuildNumber = "260611214742";

// "0.1.21+260611214742"; null when the version is blank or the host cannot tell.
export async function getAppVersionLabel(): Promise<string | null> {
  try {
    const { version, buildNumber } = await getAppMetadata();
    const trimmedVersion = (version ?? "").trim();
    if (trimmedVersion === "") return null;
    const build = (buildNumber ?? fallbackBuildNumber).trim();
    return build === "" ? trimmedVersion : `${trimmedVersion}+${build}`;
  } catch {
    return null;
  }
}
