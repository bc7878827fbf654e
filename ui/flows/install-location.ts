import type { AppInstallInfo } from "../core/commands";

type LocationFacts = Pick<AppInstallInfo, "runningFromDmg" | "otherInstallPath" | "inApplications">;

export interface LocationWarning {
  heading: string;
  line: string;
}

function asInstallInfo(value: unknown): LocationFacts | null {
  if (typeof value !== "object" || value === null) return null;
  const info = value as Record<string, unknown>;
  return {
    runningFromDmg: info.runningFromDmg === true,
    otherInstallPath: typeof info.otherInstallPath === "string" ? info.otherInstallPath : null,
    inApplications: info.inApplications === true,
  };
}

/** The amber warning for a manager that runs from a disk image or has a second copy; null when none. */
export function locationWarning(report: unknown): LocationWarning | null {
  const info = asInstallInfo(report);
  if (!info) return null;
  if (info.runningFromDmg) {
    return {
      heading: "You are running the Download Manager from a disk image",
      line: "Drag the app into your Applications folder and run it from there to avoid version clashes.",
    };
  }
  if (info.otherInstallPath && !info.inApplications) {
    return {
      heading: "A second copy of the Download Manager was found",
      line: `Another copy is installed at ${info.otherInstallPath}. Replace it with this version so you only have one copy installed.`,
    };
  }
  return null;
}
