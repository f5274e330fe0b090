// The limits every voice transfer runs under, so that one dead or stalled server cannot
// hold the transport thread that all voice uploads and downloads share: a connect
// time-out, and abandoning a transfer in which no byte has moved either way for
// kStallSeconds. Transport thread.
#pragma once

#include <curl/curl.h>

class VoiceTransfer {
public:
    static constexpr long kConnectTimeoutSeconds = 10;
    static constexpr long kStallSeconds = 5;

    // Sets the limits (and no signals) on `curl`, whose other options the caller has
    // set, and runs the transfer.
    static CURLcode perform(CURL* curl);
};
