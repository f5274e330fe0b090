// The codes of the update engine's "Error" event, by name. Codes below 100 are outcomes;
// the others mark the step a run reached, so that scripts can show where it stopped.
#pragma once

enum class UpdateReport : int {
    // outcomes
    VersionRequestFailed = 1,  // no response, or the response reports failure
    VersionFileInvalid = 2,    // not well-formed XML, or too large to be a version file
    DownloadFailed = 5,
    InstallFailed = 6,  // a check, the decode or the unpack of a package failed
    NewAppRequired = 7,
    // request and response
    UpdateStarted = 101,
    RequestSent = 102,
    ResponseEntered = 103,
    ResponsePresent = 104,
    TagLogged = 105,
    ResponseSucceeded = 106,
    BodyRead = 107,
    BeforeCheck = 108,
    PackagesFound = 109,
    NothingToInstall = 110,
    Finishing = 112,
    // download
    WorkerStarted = 113,
    NextPackage = 114,
    PathsPrepared = 115,
    DownloadStarting = 116,
    CreatingDownloader = 118,
    DestinationPrepared = 119,
    DownloadProgress = 120,
    Downloaded = 121,
    DownloadError = 122,
    // install and save
    InstallStarted = 123,
    BeforeDecode = 124,
    BeforeUnpack = 125,
    Unpacked = 126,
    QueueEmpty = 127,
    ReleasesTaken = 128,
    SaveStarted = 129,
    SubReleaseSaved = 130,
    BeforeFlush = 131,
    Flushed = 132,
    // version check
    CheckStarted = 141,
    Parsed = 142,
    RootAccepted = 143,
    PatchRootCreated = 144,
    NewAppBuild = 145,
    BuildTested = 146,
    VersionEntry = 147,
    VersionDirCreated = 148,
    VersionAccepted = 149,
    SearchPathsAdded = 150,
    PatchEntry = 151,
    PatchSized = 152,
    BeforeRevisions = 153,
};
