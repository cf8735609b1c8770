// Set by the browser test project: where screenshots for review are written.
declare const __TEST_ARTIFACTS_DIR__: string;
