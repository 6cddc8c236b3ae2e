#include <gtest/gtest.h>
#include <poll.h>

#include <memory>

#include "WaitDescriptorSupport.h"
#include "posix/EpollMirror.h"

namespace {

TEST(EpollMirror, ADescriptorNumberReusedByANewSocketIsWatchedAgain) {
    EpollMirror mirror;
    ASSERT_GE(mirror.Descriptor(), 0);
    auto first = std::make_unique<kaltest::SocketPair>();
    int number = first->fds[0];
    ASSERT_TRUE(mirror.Sync({pollfd{number, POLLIN, 0}, pollfd{-1, POLLIN, 0}}));
    ASSERT_TRUE(first->Send());
    EXPECT_TRUE(kaltest::DescriptorReady(mirror.Descriptor(), 5000));
    // Closing the socket takes it out of the epoll set; the next socket gets the same number.
    first.reset();
    EXPECT_FALSE(kaltest::DescriptorReady(mirror.Descriptor()));
    kaltest::SocketPair second;
    ASSERT_EQ(second.fds[0], number) << "the lowest free number is reused";
    ASSERT_TRUE(mirror.Sync({pollfd{number, POLLIN, 0}}));
    ASSERT_TRUE(second.Send());
    EXPECT_TRUE(kaltest::DescriptorReady(mirror.Descriptor(), 5000))
        << "the same number, a new file: watched";
    // Dropped from the set: no longer watched, though data is there.
    ASSERT_TRUE(mirror.Sync({}));
    EXPECT_FALSE(kaltest::DescriptorReady(mirror.Descriptor()));
}

}  // namespace
