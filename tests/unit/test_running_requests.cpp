// SQLCancel from another thread: it stops the request that a statement's running call has on its way,
// or, when it comes before the call has registered one, the request the call goes on to send; with no
// call running it does nothing, now or later.
#include <gtest/gtest.h>

#include <memory>

#include "client/request_stop.h"
#include "core/running_requests.h"

namespace {

const int kStatement = 0;
const void* const kStmt = &kStatement;

std::shared_ptr<RequestStop> NewStop() { return std::make_shared<RequestStop>(); }

TEST(RunningRequests, ACancelWithNoCallRunningDoesNothingNowOrLater) {
    EXPECT_FALSE(CancelRunningRequest(kStmt));
    CancelableCall call(kStmt);
    auto stop = NewStop();
    RunningRequest running(kStmt, stop);
    EXPECT_FALSE(stop->stopped());
}

// A cancel while a call runs and before it registers its request: the request stops as it registers,
// or, when the call registers none, the cancel ends with the call. Either way the next call runs as usual.
TEST(RunningRequests, ACancelBeforeTheRequestIsKeptForItsCallOnly) {
    for (bool registers : {true, false}) {
        {
            CancelableCall call(kStmt);
            EXPECT_TRUE(CancelRunningRequest(kStmt));
            if (registers) {
                auto early = NewStop();
                RunningRequest running(kStmt, early);
                EXPECT_EQ(early->reason(), StopReason::Canceled);
            }
        }
        EXPECT_FALSE(CancelRunningRequest(kStmt)) << registers;  // nothing of the statement is kept
        CancelableCall call(kStmt);
        auto next = NewStop();
        RunningRequest running(kStmt, next);
        EXPECT_FALSE(next->stopped()) << registers;
    }
}

TEST(RunningRequests, ACancelStopsTheRequestOnItsWay) {
    CancelableCall call(kStmt);
    auto stop = NewStop();
    RunningRequest running(kStmt, stop);
    auto other = NewStop();
    CancelableCall otherCall(&other);
    RunningRequest elsewhere(&other, other);  // another statement's request on its way at the same time
    EXPECT_TRUE(CancelRunningRequest(kStmt));
    EXPECT_EQ(stop->reason(), StopReason::Canceled);
    EXPECT_FALSE(other->stopped());
}

}  // namespace
