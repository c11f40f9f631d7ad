// kettlewick: the replay engine and the writers of kettlewick-stats as WebAssembly.
//
// Plays recorded demos (the server messages one client received) and returns the combat
// statistics of every player exactly as `kettlewick-stats` writes them. Every call is
// synchronous and plays in a replay context of its own: nothing of one call is seen by
// the next, and results never depend on what was played before. The module is ready when
// its import has resolved (it instantiates its embedded WebAssembly at the top level).
//
// Everything is defined for any input: a damaged or hostile demo gives an error, never a
// crash, a hang or a partial result. Bytes are only read, and only during the call.

/** Bytes of a demo file. */
export type DemoBytes = Uint8Array | ArrayBuffer | ArrayBufferView;

/** A demo with the name that stands for it in documents, error messages and the page. */
export interface NamedDemo {
  /** Shown where kettlewick-stats shows the path named on its command line. Default "demo N", N counting from 1. */
  name?: string;
  bytes: DemoBytes;
}

export interface PlayOptions {
  /** Add "events": every counted obituary and every attributed hit (like `json --events`). */
  events?: boolean;
  /** The document's "file"; default "". */
  name?: string;
  /** play() only: keep the track (MatchDocument.track, or PlayError.track up to the error). */
  track?: boolean;
}

/**
 * Where every player was in every snapshot (the rows of `kettlewick-stats track`), in
 * columns. snapshotTimes and snapshotFirstSample have one entry per valid snapshot, in the
 * order they arrived; the other typed arrays one per sample. The samples of snapshot i run
 * from snapshotFirstSample[i] up to snapshotFirstSample[i + 1] (or the end), one per player
 * the recording client was sent there (a player without one is unseen, not dead), by
 * client number.
 */
export interface Track {
  /** Server time in milliseconds; a server that restarts its clock makes it go back. */
  snapshotTimes: Int32Array;
  snapshotFirstSample: Uint32Array;
  client: Uint8Array;
  /** The player record (Player.slot). */
  slot: Uint8Array;
  /** 1 or 2; 0 before the record had a team. */
  team: Uint8Array;
  /** 1 dead, 0 alive. */
  dead: Uint8Array;
  /** The weapon number held. */
  weapon: Uint8Array;
  /** Exactly the floats the demo carries: position, and view yaw and pitch in degrees. */
  x: Float32Array;
  y: Float32Array;
  z: Float32Array;
  yaw: Float32Array;
  pitch: Float32Array;
  /** Each record's name from a snapshot on: at its first sample and wherever it changed. */
  names: Array<{ snapshot: number; slot: number; name: string; nameAsSent: string }>;
  /** False when the track was cut at 16,777,216 samples (a demo made to need more). */
  complete: boolean;
}

/** Damage in one situation: what the player dealt and what he took. Figures with no meaning are null. */
export interface Damage {
  given: number;
  received: number;
  givenPerReceivedPercent: number | null;
  shareOfTotalGivenPercent: number | null;
  shareOfTotalReceivedPercent: number | null;
  skillFactor: number | null;
}

/** One accuracy window: the shots counted in it, the hits and headshots among them, the firing time credited to them and the damage of the hits. */
export interface AccuracyWindow {
  shots: number;
  hits: number;
  headshots: number;
  firingTimeMs: number;
  damage: number;
  accuracyPercent: number | null;
  headshotPercent: number | null;
  hitsPerHeadshot: number | null;
  hpPerSecond: number | null;
}

/** A player's shots of one weapon: his overall accuracy window, counted per weapon. */
export interface WeaponFigures {
  /** The game's number, 0..511. */
  weapon: number;
  key: string;
  name: string;
  shots: number;
  hits: number;
  headshots: number;
  damage: number;
  activeTimeMs: number;
  accuracyPercent: number | null;
  headshotPercent: number | null;
}

/** A player's counted obituaries of one means of death; over his rows they add up to his kills, deaths and selfkills. */
export interface MeansOfDeathFigures {
  /** The game's number, 0..64. */
  meansOfDeath: number;
  key: string;
  name: string;
  /** Obituaries he caused with it, himself excepted. */
  kills: number;
  /** Obituaries of his caused by another with it. */
  deaths: number;
  selfkills: number;
}

/** One player record of the match: a row of the report. */
export interface Player {
  /** Record number 0..255: the report's "id". */
  slot: number;
  /** 0..63 while connected at the end, null once he has left. */
  clientNum: number | null;
  /** As shown: colour codes and unprintable bytes removed. */
  name: string;
  /** As the server sent it, colour codes ("^1") kept. */
  nameAsSent: string;
  /** 1 or 2. */
  team: number;
  /**
   * Damage by situation. Every hit that goes through the damage model is in total and in
   * exactly one of oneOnOne, backSide and crossfire; twoVsOne and oneVsTwo split crossfire
   * by who was outnumbered (a hit may be in both); underFire is independent of the others.
   */
  damage: Record<"oneOnOne" | "backSide" | "crossfire" | "twoVsOne" | "oneVsTwo" | "total" | "underFire", Damage>;
  /** overall: every impact of his bullets; oneOnOne and underFire: impacts within 999 ms of his last hit in that situation. */
  accuracy: Record<"overall" | "oneOnOne" | "underFire", AccuracyWindow>;
  kills: number;
  deaths: number;
  selfkills: number;
  /** Milliseconds in team 1 or 2 while connected (null for a match kept from before it was counted). */
  timeInPlayMs: number | null;
  /** Damage given (the engine's modelled bullet damage) and kills per minute in play; null without time in play. */
  damagePerMinute: number | null;
  killsPerMinute: number | null;
  /** Every weapon with a shot, by number. */
  weapons: WeaponFigures[];
  /** Every means of death with a count, by number. */
  meansOfDeath: MeansOfDeathFigures[];
  [figure: string]: unknown;
}

export interface Position { x: number; y: number; z: number; }

/** An obituary that was counted as a kill, death or selfkill. */
export interface Obituary {
  /** Milliseconds, from the snapshot that carried it. */
  serverTime: number;
  /** null: the world. */
  attackerSlot: number | null;
  victimSlot: number;
  /** The game's number, 0..64. */
  meansOfDeath: number;
  meansOfDeathKey: string;
  meansOfDeathName: string;
  /** Where attacker and victim stood in that snapshot, when it holds them. */
  attackerPosition: Position | null;
  victimPosition: Position | null;
}

/** A bullet impact on a player that reached the hit attribution. Team hits and hits on a corpse have 0 damage and no situation. */
export interface Hit {
  serverTime: number;
  shooterSlot: number;
  targetSlot: number;
  damage: number;
  situations: Array<"oneOnOne" | "backSide" | "crossfire" | "twoVsOne" | "oneVsTwo" | "underFire">;
  /** Counted as a headshot. */
  headshot: boolean;
  teamHit: boolean;
  /** The target was already dead and this was not the kill shot. */
  corpseHit: boolean;
}

/**
 * One document of `kettlewick-stats json` (docs/kettlewick-stats.schema.json describes it
 * field by field) for a demo that played to its end.
 */
export interface MatchDocument {
  file: string;
  outcome: "played";
  /** Lines playback printed before the report (which modification was detected). */
  notices: string[];
  /** The host name without colour codes. */
  server: string;
  /** gamename, a space, modVersion. */
  mod: string;
  gamename: string;
  modVersion: string;
  /** Only etpro, jaymod, silent and etpub demos play to the end. */
  modification: "etpro" | "jaymod" | "silent" | "etpub";
  /** The map's name (mapname of the server info) as sent; "" when the server named none. */
  map: string;
  /** Every record seen in a team, by slot. */
  players: Player[];
  /** With `events`: the event log, in the order counted and attributed. */
  events?: { obituaries: Obituary[]; hits: Hit[] } | null;
  /** With `track`: the track (not part of the document that playJson writes). */
  track?: Track;
  [field: string]: unknown;
}

/** The document `kettlewick-stats json` writes for a demo that did not play. */
export interface ErrorDocument {
  file: string;
  outcome: "error";
  /** The engine's message, without its final newline. */
  error: string;
  notices: string[];
}

/** Thrown by play() for a demo that did not play: message is the engine's message. */
export interface PlayError extends Error {
  document: ErrorDocument;
  /** With `track`: the track up to the error. */
  track?: Track;
}

/** `kettlewick-stats summary --json`: sums per player by name, the input of `merge`. */
export interface SummaryDocument {
  kind: "kettlewick-stats summary";
  version: number;
  demosPlayed: number;
  /** Demos that did not play, sorted by file, then message. */
  failures: Array<{ file: string; error: string }>;
  /** By name as shown, in byte order; sums only. */
  players: Array<{ name: string; demos: number; [sum: string]: unknown }>;
  [field: string]: unknown;
}

/** The module's version, the engine's ("1.1"). */
export declare const version: string;

/**
 * Plays one demo and returns what `kettlewick-stats json` writes for it, as an object.
 * Throws a PlayError (an Error with the engine's message, its `document` the error
 * document) when the demo does not play; a TypeError when `bytes` are no bytes.
 */
export declare function play(bytes: DemoBytes, options?: PlayOptions): MatchDocument;

/**
 * As play(), but the exact text of the document (without the newline), byte for byte what
 * `kettlewick-stats json` writes; never throws for a demo that did not play (the document
 * holds its error).
 */
export declare function playJson(bytes: DemoBytes, options?: PlayOptions): string;

/**
 * Totals per player over every demo, as `kettlewick-stats summary --json` writes them.
 * Demos that did not play are listed in "failures" under their names and counted nowhere
 * else. A player across demos is his name with colour codes and unprintable characters
 * removed.
 */
export declare function summary(demos: Array<DemoBytes | NamedDemo>): SummaryDocument;

/**
 * The same totals as `kettlewick-stats summary --csv`: RFC 4180, CR LF line ends, a text
 * cell that could run as a spreadsheet formula prefixed with '. With `weapons`, one row per
 * player and weapon, as `summary --csv --weapons`.
 */
export declare function summaryCsv(demos: Array<DemoBytes | NamedDemo>, options?: { weapons?: boolean }): string;

/**
 * The page `kettlewick-stats html` writes for the demos, in the order given: one
 * self-contained HTML document (inline style sheet and script allowed by its
 * Content-Security-Policy, every text of a demo escaped), demos that did not play listed
 * with their messages, the totals when more than one demo is given.
 */
export declare function html(demos: NamedDemo[]): string;
