import importlib.util
import pathlib

import pytest

import tavrin_engine as te

START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]


@pytest.fixture
def start():
    return list(START)


@pytest.fixture(scope="session")
def engine():
    return te


@pytest.fixture(scope="session")
def example():
    """examples/analyze_position.py loaded as a module."""
    path = pathlib.Path(__file__).resolve().parents[2] / "examples" / "analyze_position.py"
    spec = importlib.util.spec_from_file_location("analyze_position", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
