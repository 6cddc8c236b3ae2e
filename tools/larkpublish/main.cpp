// larkpublish: publishes a game build into a patch repository (PublishCommand.h, Publisher.h).
#include <iostream>

#include "PublishCommand.h"
#include "ToolVersion.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (toolversion::IsVersionRequest(args)) {
        toolversion::PrintVersion("larkpublish", std::cout);
        return 0;
    }
    return larkpublish::RunLarkPublish(args, std::cout, std::cerr);
}
