/*
 * Runs a stored callable as the body of an operation; with an empty one, main() returns having
 * done nothing.
 */
#include "BlockOperation.h"

namespace foundation {

std::shared_ptr<BlockOperation> BlockOperation::create(std::function<void()> block)
{
    return std::make_shared<BlockOperation>(std::move(block));
}

BlockOperation::BlockOperation(std::function<void()> block) : m_block(std::move(block)) {}

void BlockOperation::main()
{
    if (m_block)
        m_block();
}

} // namespace foundation
