#pragma once

#include "Operation.h"

namespace foundation {

// An operation whose work is a block.
class BlockOperation : public Operation {
public:
    static std::shared_ptr<BlockOperation> create(std::function<void()> block);

    explicit BlockOperation(std::function<void()> block);

protected:
    void main() override;

private:
    std::function<void()> m_block;
};

} // namespace foundation
