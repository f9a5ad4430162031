#include <gtest/gtest.h>

#include <vector>

#include "net/ConnectivityProbe.h"

using namespace net;

// One answer a failure streak: kept until the requester has an answer (Reset) or the hold time has passed;
// an ask that could not be made is not kept, nor one made across a Reset.
TEST(ConnectivityProbe, OneAnswerAFailureStreak)
{
    CConnectivityProbe probe;
    int asks = 0;
    std::vector<ProbeAnswer> answers = {ProbeAnswer::NotAsked, ProbeAnswer::Works, ProbeAnswer::NoInternet};
    auto ask = [&] { return answers.at(asks++); };
    EXPECT_EQ(probe.Answer(ask), ProbeAnswer::NotAsked);
    EXPECT_EQ(probe.Answer(ask), ProbeAnswer::Works) << "NotAsked is not kept";
    EXPECT_EQ(probe.Answer(ask), ProbeAnswer::Works);
    EXPECT_EQ(probe.Answer(ask), ProbeAnswer::Works);
    EXPECT_EQ(asks, 2);
    probe.Reset();
    EXPECT_EQ(probe.Answer(ask), ProbeAnswer::NoInternet);
    EXPECT_EQ(probe.Answer(ask), ProbeAnswer::NoInternet);
    EXPECT_EQ(asks, 3);

    // The requester answered while the page was being asked: that answer may be out of date.
    CConnectivityProbe racing;
    asks = 0;
    EXPECT_EQ(racing.Answer([&] {
        ++asks;
        racing.Reset();
        return ProbeAnswer::NoInternet;
    }),
              ProbeAnswer::NoInternet);
    EXPECT_EQ(racing.Answer([&] { return ++asks, ProbeAnswer::Works; }), ProbeAnswer::Works);
    EXPECT_EQ(asks, 2);

    // An answer older than the hold time is asked again.
    CConnectivityProbe old(std::chrono::milliseconds(0));
    asks = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(old.Answer([&] { return ++asks, ProbeAnswer::Works; }), ProbeAnswer::Works);
    EXPECT_EQ(asks, 3);
}
