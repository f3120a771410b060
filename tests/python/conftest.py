import pytest

import tavrin_engine as te

START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]


@pytest.fixture
def start():
    return list(START)


@pytest.fixture(scope="session")
def engine():
    return te
