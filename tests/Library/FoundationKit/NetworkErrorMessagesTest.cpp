/*
 * Checks errorWithUnknownErrorCodesInterpreted, which gives network and system errors a readable
 * failure reason. An error it can explain comes back as a new one with the same domain and code,
 * the sentence, and the original as underlying error; others come back as they were. For failed
 * host lookups and FTP replies the deciding number lies in the user info, so two helpers build
 * those.
 */
#include "BKErrorBetterMessages.h"
#include "Error.h"

#include <gtest/gtest.h>

#include <netdb.h>

namespace {

using namespace BK;
using foundation::Error;

// The error code is the same for any failed lookup; the getaddrinfo result in the user info picks
// the sentence.
Error hostLookupError(int addressInfoFailure)
{
    return Error(CFNetworkErrorDomain, HostLookupFailedError, {{GetAddrInfoFailureKey, addressInfoFailure}});
}

// The description is there to be tracked: an interpreted error must not copy it, and an error
// returned unchanged must still have it.
Error ftpReplyError(int reply)
{
    return Error(CFNetworkErrorDomain, FTPUnexpectedStatusCodeError,
                 {{FTPStatusCodeKey, reply}, {foundation::LocalizedDescriptionKey, QStringLiteral("from the client")}});
}

TEST(NetworkErrorMessages, KnownCodesBecomeSentences)
{
    struct Case {
        Error error;
        QString reason;
    };
    // The system's text for EAI_AGAIN can vary, so that row builds its expectation from
    // gai_strerror. In the rows for -9850 and -36 no text or name is known, and the quotes and the
    // place after the colon stay empty. In the last row 0x100000000 - 9800 is 4294957496, whose
    // low 32 bits read as signed are -9800.
    const Case cases[] = {
        {hostLookupError(EAI_NONAME), "The machine you are trying to reach can't be found."},
        {hostLookupError(EAI_AGAIN), QString::fromLocal8Bit(gai_strerror(EAI_AGAIN)) + "."},
        {ftpReplyError(421), "Your server is too busy right now."},
        {ftpReplyError(425), "We can't open a data connection to your server. This often means your firewall or its "
                             "firewall is being too agressive."},
        {ftpReplyError(450), "Your server couldn't find a file."},
        {ftpReplyError(550), "Your server couldn't find a file."},
        {ftpReplyError(452), "Your server is out of space."},
        {ftpReplyError(552), "Your server is out of space."},
        {ftpReplyError(530), QString::fromUtf8("Login failed \u2013 check name and password.")},
        {ftpReplyError(553), "Your server did not like a file's name."},
        {Error(StreamSocketSSLErrorDomain, TLSProtocolError),
         QString::fromUtf8("Could not establish secure communications \u2013 remote machine may not support them.")},
        {Error(StreamSocketSSLErrorDomain, TLSClosedWithError),
         "Error in our secure communications was \"connection closed with an error\" [-9806:TLSClosedWithError]."},
        {Error(UnknownErrorDomain, -9850), "Error in our secure communications was \"\" [-9850:]."},
        {Error(OSStatusErrorDomain, -36), "Low-level error was \"\" [-36:]"},
        // The code is read as a 32-bit status.
        {Error(OSStatusErrorDomain, 0x1'0000'0000LL - 9800),
         QString::fromUtf8("Could not establish secure communications \u2013 remote machine may not support them.")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.error.debugDescription().toStdString());
        const Error interpreted = errorWithUnknownErrorCodesInterpreted(test.error);
        EXPECT_EQ(interpreted.localizedFailureReason(), test.reason);
        EXPECT_EQ(interpreted.domain(), test.error.domain());
        EXPECT_EQ(interpreted.code(), test.error.code());
        // Only the sentence and the original error: nothing else of the original is copied.
        EXPECT_EQ(interpreted.userInfo().keys(),
                  QStringList({foundation::LocalizedFailureReasonErrorKey, foundation::UnderlyingErrorKey}));
        EXPECT_EQ(interpreted.underlyingError(), test.error);
    }
}

TEST(NetworkErrorMessages, OtherErrorsComeBackUnchanged)
{
    // Covers an FTP reply without a sentence, a CFNetwork code without details, and two domains
    // that are left alone.
    for (const Error &error : {ftpReplyError(501), Error(CFNetworkErrorDomain, 3), Error::posixError(ECONNREFUSED),
                               Error(foundation::CocoaErrorDomain, 2)}) {
        SCOPED_TRACE(error.debugDescription().toStdString());
        const Error result = errorWithUnknownErrorCodesInterpreted(error);
        EXPECT_EQ(result, error);
        // Comparing the user info separately shows an added reason or underlying error even if
        // Error's equality should not look at it.
        EXPECT_EQ(result.userInfo(), error.userInfo());
    }
}

} // namespace
